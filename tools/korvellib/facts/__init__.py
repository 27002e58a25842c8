"""The ground floor: plain facts every stage shares and none owns. Imports nothing of the
other sub-packages."""
