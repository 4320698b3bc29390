"""Small objects shared by several test modules."""


class Index:
    """An object with an integer index but no other numeric behaviour."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value
