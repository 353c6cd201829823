#!/usr/bin/env python3
"""scripts/check-layers on small trees: each case is one include, allowed or not."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# Headers the small tree holds, one or two per layer.
HEADERS = [
    "tools/src/Command.h", "web/src/WebServer.h", "client/include/client/Orb.h", "src/site/SiteFile.h",
    "src/area/AreaFileSections.h", "src/area/AreaMapLoader.h", "src/geometry/Polygon2.h",
    "src/services/countPersons.h", "src/component/Atlasmind.h", "rtm/include/rtm/Manager.h",
]

CASES = [  # (file that includes, the include line, allowed)
    ("tools/src/commands/ServeCommand.cpp", '#include <WebServer.h>', True),
    ("tools/src/main.cpp", '#include "SiteFile.h"', True),
    ("web/src/Routes.cpp", '#include "Command.h"', False),          # upward
    ("web/src/Routes.cpp", '#include <client/Orb.h>', True),
    ("src/site/Render.cpp", '#include "AreaFileSections.h"', True),  # the grammar
    ("src/site/Render.cpp", '#include "AreaMapLoader.h"', False),    # the component's loader
    ("src/site/Render.cpp", '#include <client/Orb.h>', False),       # sideways: no CORBA calls
    ("src/site/Render.cpp", '#include "WebServer.h"', False),
    ("client/src/Orb.cpp", '#include "SiteFile.h"', False),
    ("src/geometry/Vec2.cpp", '#include "Polygon2.h"', True),
    ("src/geometry/Vec2.cpp", '#include "AreaFileSections.h"', False),
    ("src/services/tally.cpp", '#include "Atlasmind.h"', False),
    ("src/component/Atlasmind.cpp", '#include <rtm/Manager.h>', True),
    ("src/area/AreaFile.cpp", '#include <rtm/Manager.h>', False),
    ("web/src/Routes.cpp", '#include <rtm/Manager.h>', False),
    ("tools/src/main.cpp", '#include <httplib.h>', True),            # third-party: no layer
    ("web/src/Routes.cpp", '#include <KoruGlobalPlanning.hh>', True),  # generated stubs: no layer
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)


class Layers(unittest.TestCase):
    def test_each_include_is_judged_by_its_layers(self):
        for source, include, allowed in CASES:
            with self.subTest(source=source, include=include), tempfile.TemporaryDirectory() as root:
                for h in HEADERS:
                    os.makedirs(os.path.join(root, os.path.dirname(h)), exist_ok=True)
                    open(os.path.join(root, h), "w").close()
                os.makedirs(os.path.join(root, os.path.dirname(source)), exist_ok=True)
                with open(os.path.join(root, source), "w") as f:
                    f.write("// a source\n" + include + "\n")
                result = run_check(root)
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stdout + result.stderr)
                if not allowed:
                    self.assertIn(f"{source}:2:", result.stdout)

    def test_the_checkout_keeps_its_layers(self):
        result = run_check(os.path.join(os.path.dirname(CHECK), ".."))
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
