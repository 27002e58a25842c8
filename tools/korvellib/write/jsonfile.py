"""The comparison as JSON: its data whole, as every other output is made from it."""

import json


def render(data):
    return json.dumps(data, indent=1) + "\n"
