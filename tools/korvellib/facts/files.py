"""Writing the tool's files."""

import os
import tempfile


def write_atomic(path, data):
    """Whole or not at all: a failed write leaves no half-written file behind."""
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".korvel-compare-")
    try:
        # mkstemp makes the file private; the result gets the mode any new file would.
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(tmp, 0o666 & ~mask)
        with os.fdopen(fd, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


