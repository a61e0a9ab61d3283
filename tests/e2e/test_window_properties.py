"""What a desktop reads from the real window besides its title, read back with xprop: the
class its desktop entry names, the owner, the UTF-8 name, the smallest size, the input and
initial state hints and the icon, which must be the installed icon files' pixels."""

import os
import socket
import unittest

from PIL import Image

from pidpulse_harness import PrivateXTestCase

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")
WINDOW_ICON_SIZES = (16, 32, 48)


def desktop_entry_value(key):
    with open(os.path.join(DATA, "pidpulse.desktop")) as entry:
        for line in entry:
            if line.startswith(key + "="):
                return line.rstrip("\n")[len(key) + 1:]
    return None


def icon_file_words(size):
    """One size of the icon files in _NET_WM_ICON's layout: width, height, ARGB words."""
    path = os.path.join(DATA, "icons", "hicolor", "%dx%d" % (size, size), "apps",
                        desktop_entry_value("Icon") + ".png")
    image = Image.open(path).convert("RGBA")
    return [size, size] + [a << 24 | r << 16 | g << 8 | b for r, g, b, a in image.getdata()]


class WindowPropertiesTest(PrivateXTestCase):

    def test_class_owner_name_size_and_hints(self):
        app = self.start()
        self.assertEqual(
            self.x.run_tool(["xprop", "-id", str(app.window), "WM_CLASS", "_NET_WM_PID",
                             "WM_CLIENT_MACHINE", "_NET_WM_NAME", "WM_NAME",
                             "WM_NORMAL_HINTS", "WM_HINTS"]),
            'WM_CLASS(STRING) = "pidpulse", "Pidpulse"\n'
            "_NET_WM_PID(CARDINAL) = %d\n"
            'WM_CLIENT_MACHINE(STRING) = "%s"\n'
            '_NET_WM_NAME(UTF8_STRING) = "pidpulse - shelfware"\n'
            'WM_NAME(STRING) = "pidpulse - shelfware"\n'
            "WM_NORMAL_HINTS(WM_SIZE_HINTS):\n"
            "\t\tprogram specified minimum size: 200 by 150\n"
            # A window manager that honours the input hint gives the keys to the window.
            "WM_HINTS(WM_HINTS):\n"
            "\t\tClient accepts input or input focus: True\n"
            "\t\tInitial state is Normal State.\n"
            % (app.process.pid, socket.gethostname()))
        # A desktop puts the window under its entry by this class.
        self.assertEqual(desktop_entry_value("StartupWMClass"), "Pidpulse")
        self.close_cleanly(app)

    def test_icon_is_the_icon_files(self):
        app = self.start()
        text = self.x.run_tool(["xprop", "-id", str(app.window), "-notype",
                                "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
        self.assertTrue(text.startswith("_NET_WM_ICON = "), text[:80])
        words = [int(word) for word in text[len("_NET_WM_ICON = "):].split(", ")]
        expected = []
        for size in WINDOW_ICON_SIZES:
            expected += icon_file_words(size)
        self.assertEqual(words, expected)
        self.close_cleanly(app)


if __name__ == "__main__":
    unittest.main()
