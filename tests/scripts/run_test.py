"""./scripts/run as a user runs it: the build first, stopping on a failure;
the live view on the next free port when the first one is taken."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "scripts", "run")


def run(args, build, timeout=240):
    env = dict(os.environ, ATLASMIND_BUILD_DIR=build, ATLASMIND_JOBS="2")
    env.pop("ATLASMIND_NAMING", None)
    return subprocess.run([RUN] + args, env=env, capture_output=True, text=True, timeout=timeout)


class ScriptsRun(unittest.TestCase):
    build = None

    def test_a_failing_build_starts_nothing(self):
        with tempfile.TemporaryDirectory() as broken:
            # Configured (so setup is not run) but not a build cmake can drive.
            open(os.path.join(broken, "build.ninja"), "w").close()
            done = run(["--for", "1"], broken, timeout=120)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("run: the build failed", done.stderr)
        self.assertNotIn("naming service at", done.stdout)

    def test_a_taken_web_port_moves_the_live_view_to_the_next(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        try:
            done = run(["--for", "4", "--no-walk", "--web-port", str(port)], self.build)
        finally:
            taken.close()
        out = done.stdout
        self.assertEqual(done.returncode, 0, out + done.stderr)
        self.assertIn("run: 127.0.0.1:%d is already in use; trying %d\n" % (port, port + 1), out)
        shown = re.search(r"run: live view at http://127\.0\.0\.1:(\d+)/", out)
        self.assertIsNotNone(shown, out)
        self.assertGreater(int(shown.group(1)), port)


if __name__ == "__main__":
    ScriptsRun.build = sys.argv.pop(1)
    unittest.main()
