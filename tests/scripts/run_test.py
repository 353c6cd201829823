"""./scripts/run as a user runs it: the build first, stopping on a failure;
the live view on the next free port when the first one is taken; Ctrl-C
ends all it started."""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "scripts", "run")


def environment(build, **more):
    env = dict(os.environ, ATLASMIND_BUILD_DIR=build, ATLASMIND_JOBS="2", **more)
    env.pop("ATLASMIND_NAMING", None)
    return env


def run(args, build, timeout=240):
    return subprocess.run([RUN] + args, env=environment(build), capture_output=True, text=True, timeout=timeout)


def eventually(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def session_processes(sid):
    found = subprocess.run(["pgrep", "-a", "-s", str(sid)], capture_output=True, text=True)
    return found.stdout.strip()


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

    def test_ctrl_c_before_the_time_is_up_ends_everything_it_started(self):
        with tempfile.TemporaryDirectory() as tmp:
            log_path = os.path.join(tmp, "run.log")
            state = os.path.join(tmp, "state")
            os.mkdir(state)
            free = socket.socket()
            free.bind(("127.0.0.1", 0))
            web_port = free.getsockname()[1]
            free.close()
            with open(log_path, "w") as log:
                # A session of its own, as a terminal gives it: Ctrl-C goes to every process in it.
                script = subprocess.Popen([RUN, "--for", "600", "--no-walk", "--web-port", str(web_port)], stdout=log,
                                          stderr=subprocess.STDOUT, start_new_session=True,
                                          env=environment(self.build, TMPDIR=state, XDG_STATE_HOME=state))
            try:
                started = eventually(lambda: "live view at" in open(log_path).read() or script.poll() is not None, 180)
                self.assertTrue(started and script.poll() is None, open(log_path).read())
                os.killpg(script.pid, signal.SIGINT)
                self.assertEqual(script.wait(timeout=120), 130, open(log_path).read())
                left = eventually(lambda: not session_processes(script.pid), 30)
                self.assertTrue(left, "still running: " + session_processes(script.pid))
                self.assertEqual([n for n in os.listdir(state) if n.startswith("atlasmind-run.")], [])
            finally:
                if session_processes(script.pid):
                    os.killpg(script.pid, signal.SIGKILL)


if __name__ == "__main__":
    ScriptsRun.build = sys.argv.pop(1)
    unittest.main()
