"""What a test needs from the machine: where it is missing the test skips,
except on CI (CI=true), whose machine has everything the install step
puts there; there a missing prerequisite, such as a build that lost GTK or
a package left out of tools/debian-packages.txt, fails the test instead."""

import functools
import os
import unittest


def on_ci():
    return os.environ.get("CI") == "true"


def missing(test, reason):
    """Ends `test` for want of `reason`: a skip, or a failure on CI."""
    if on_ci():
        test.fail(reason + " (on CI every prerequisite must be there)")
    test.skipTest(reason)


def requires(available, reason):
    """Decorates a test method or class that runs only where `available`
    holds; where it does not, the test skips, or fails on CI."""
    if available:
        return lambda item: item
    if not on_ci():
        return unittest.skip(reason)

    def failing(item):
        if isinstance(item, type):
            item.setUp = lambda self: missing(self, reason)
            return item

        @functools.wraps(item)
        def fail(self, *args, **kwargs):
            missing(self, reason)
        return fail
    return failing
