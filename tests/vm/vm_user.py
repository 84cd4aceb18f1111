#!/usr/bin/env python3
"""Users without root for the VM tests, and the programs installed as the
package installs them.

python3 vm_user.py BRISKO DRIVER UID COMMAND...: as root in the VM, stages
the program BRISKO (brisko) and the tools of the folder DRIVER (a build's
bin/driver: brisko-hub, brisko-pairs, brisko-ports and brisko-cuse-open;
the build without Qt has tools but no brisko) into a folder of the guest's
tmpfs, with brisko-cuse-open owned by root and mode 4755 (the host's
files reach the guest read-only, and a setuid bit there would be the host's
business); makes UID a home with XDG folders of its own; and runs COMMAND
as UID (no groups) with BRISKO_VM_APP naming the staged folder. Its exit
status is COMMAND's."""

import os
import shutil
import sys
import tempfile

HELPER = "brisko-cuse-open"
DRIVER_TOOLS = ["brisko-hub", "brisko-pairs", "brisko-ports", HELPER]


def stage(brisko, driver):
    """The staged installation: <app>/brisko, <app>/driver/<tool>."""
    app = tempfile.mkdtemp(prefix="brisko-app-")
    os.chmod(app, 0o755)
    os.mkdir(os.path.join(app, "driver"), 0o755)
    shutil.copy(brisko, os.path.join(app, "brisko"))
    for tool in DRIVER_TOOLS:
        shutil.copy(os.path.join(driver, tool), os.path.join(app, "driver"))
    helper = os.path.join(app, "driver", HELPER)
    os.chown(helper, 0, 0)
    os.chmod(helper, 0o4755)
    return app


def home_of(uid):
    """Makes a home for `uid` and returns the environment of its programs."""
    home = tempfile.mkdtemp(prefix=f"brisko-user-{uid}-")
    folders = {"XDG_CONFIG_HOME": "config", "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "runtime"}
    for name in folders.values():
        os.mkdir(os.path.join(home, name), 0o700)
        os.chown(os.path.join(home, name), uid, uid)
    os.chown(home, uid, uid)
    environment = {name: os.path.join(home, folder) for name, folder in folders.items()}
    environment.update(HOME=home, BRISKO_PORTS_DIR=os.path.join(home, "ports"), LANG="C.UTF-8",
                       PATH=os.environ.get("PATH", "/usr/bin:/bin"), TMPDIR=tempfile.gettempdir())
    return environment


def as_user(uid):
    """subprocess arguments that run a child as `uid` alone."""
    return {"user": uid, "group": uid, "extra_groups": [], "cwd": "/"}


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__.strip())
    brisko, driver, uid, command = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    environment = home_of(uid)
    environment["BRISKO_VM_APP"] = stage(brisko, driver)
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)
    os.chdir(environment["HOME"])
    os.execvpe(command[0], command, environment)


if __name__ == "__main__":
    main()
