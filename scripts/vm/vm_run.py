#!/usr/bin/env python3
"""Runs commands inside a small VM booted from Debian's own kernel, and says
how many passed.

Why a VM: the kernel of the development and CI machines is built without CUSE,
while Debian's stock kernels build it as a module. The guest boots Debian's
kernel under TCG (software emulation: /dev/kvm on these machines is not
hardware-backed), with an initramfs of static busybox plus the virtio and 9p
modules, mounts the host's / read-only over 9p and switches to it, so every
host path (the build tree, python3, pyserial) is the same inside. A second,
writable 9p share carries the logs and results out. The guest loads `cuse`,
runs each test command in turn (see guest-init.sh), and reports the number of
failures through qemu's isa-debug-exit device; a host-side timeout turns a
hang or a panic into a failure.

Usage: vm_run.py [--timeout=S] [--work=DIR] NAME=COMMAND...
  Each argument is one test: its name, '=', and a command line split on
  blanks (no shell; arguments without spaces). Prints each test's result, then
  one line "N passed, N failed". Exit status 0 when all passed, 1 otherwise,
  2 when the VM could not be set up.
"""

import lzma
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = ["virtio_pci", "9pnet_virtio", "9p"]
XZ_MAGIC = b"\xfd7zXZ\x00"


def fail_setup(message):
    print(f"vm: {message}", file=sys.stderr)
    sys.exit(2)


def kernel_version():
    """The newest Debian kernel whose image and modules are both installed
    and which builds CUSE as a module."""
    found = []
    for name in os.listdir("/boot") if os.path.isdir("/boot") else []:
        if not name.startswith("vmlinuz-"):
            continue
        version = name[len("vmlinuz-"):]
        if os.path.exists(f"/lib/modules/{version}/kernel/fs/fuse/cuse.ko"):
            found.append(version)
    if not found:
        fail_setup("no Debian kernel with a cuse module in /boot and /lib/modules: "
                   "install linux-image-amd64 (bash scripts/install-deps.sh)")
    return sorted(found, key=lambda v: [int(x) if x.isdigit() else x for x in re.split(r"[.-]", v)])[-1]


def uncompressed_kernel(version, work):
    """The ELF vmlinux inside vmlinuz, which qemu boots through its PVH entry
    about a third faster than the bzImage (no decompression under TCG). Falls
    back to the bzImage when the image is not xz-compressed."""
    image = f"/boot/vmlinuz-{version}"
    target = os.path.join(work, f"vmlinux-{version}")
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(image):
        return target
    data = open(image, "rb").read()
    start = data.find(XZ_MAGIC)
    if start < 0:
        return image
    try:
        elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
    except lzma.LZMAError:
        return image
    if not elf.startswith(b"\x7fELF"):
        return image
    with open(target + ".tmp", "wb") as out:
        out.write(elf)
    os.replace(target + ".tmp", target)
    return target


def module_files(version):
    """The .ko files that modprobe would load for MODULES, in load order,
    each once."""
    ordered = []
    for module in MODULES:
        result = subprocess.run(["modprobe", "-S", version, "--show-depends", module],
                                capture_output=True, text=True)
        if result.returncode != 0:
            fail_setup(f"cannot list the modules of {module} for kernel {version}: "
                       f"{result.stderr.strip()} (install kmod)")
        for line in result.stdout.splitlines():
            words = line.split()
            if len(words) >= 2 and words[0] == "insmod" and words[1] not in ordered:
                ordered.append(words[1])
    return ordered


class Cpio:
    """A newc archive, the format the kernel unpacks as its initramfs."""

    def __init__(self):
        self.parts = []
        self.inode = 1

    def add(self, name, mode, data=b""):
        fields = [self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        self.inode += 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        self.parts.append(self._padded(header + name.encode() + b"\0"))
        self.parts.append(self._padded(data))

    @staticmethod
    def _padded(blob):
        return blob + b"\0" * (-len(blob) % 4)

    def bytes(self):
        self.add("TRAILER!!!", 0)
        return b"".join(self.parts)


INIT = """#!/bin/busybox sh
# Stage 1, in the initramfs: load the 9p modules, mount the host's / and
# switch to it, where guest-init.sh (stage 2) runs the tests.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in {modules}; do insmod "$module" || echo "vm: cannot load $module"; done
mkdir -p /newroot
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /newroot; then
  echo "vm: cannot mount the host's root"; echo o > /proc/sysrq-trigger; sleep 60
fi
mount --move /dev /newroot/dev
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
exec switch_root /newroot /bin/sh {stage2}
"""


def build_initramfs(version, work):
    # busybox-static installs /bin/busybox; the dynamic busybox package would
    # need its libraries in the initramfs.
    static = "/bin/busybox"
    if not os.path.exists(static):
        fail_setup("no /bin/busybox: install busybox-static (bash scripts/install-deps.sh)")
    modules = module_files(version)
    archive = Cpio()
    for folder in ["bin", "dev", "proc", "sys", "newroot", "lib", "lib/modules"]:
        archive.add(folder, 0o40755)
    archive.add("bin/busybox", 0o100755, open(static, "rb").read())
    inside = []
    for path in modules:
        name = "lib/modules/" + os.path.basename(path)
        archive.add(name, 0o100644, open(path, "rb").read())
        inside.append("/" + name)
    init = INIT.format(modules=" ".join(inside), stage2=os.path.join(HERE, "guest-init.sh"))
    archive.add("init", 0o100755, init.encode())
    target = os.path.join(work, f"initramfs-{version}.cpio")
    with open(target + ".tmp", "wb") as out:
        out.write(archive.bytes())
    os.replace(target + ".tmp", target)
    return target


def qemu_command(kernel, initramfs, share):
    return [
        "qemu-system-x86_64", "-accel", "tcg,thread=multi", "-cpu", "max",
        "-m", "1024", "-smp", "2", "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", kernel, "-initrd", initramfs,
        "-append", "console=ttyS0 panic=-1 quiet loglevel=4",
        "-serial", "file:" + os.path.join(share, "console.log"),
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,multidevs=remap",
        "-virtfs", f"local,path={share},mount_tag=results,security_model=none",
    ]


def parse_tests(arguments):
    tests = []
    for argument in arguments:
        name, sep, command = argument.partition("=")
        if not sep or not name or not command.strip() or not re.fullmatch(r"[A-Za-z0-9_.-]+", name):
            fail_setup(f"a test is NAME=COMMAND with a name of letters, digits, '_', '.', '-': {argument!r}")
        tests.append((name, command.split()))
    return tests


def main():
    timeout = 240
    work = os.path.join(os.getcwd(), "build", "vm")
    arguments = []
    for argument in sys.argv[1:]:
        if argument.startswith("--timeout="):
            timeout = int(argument.split("=", 1)[1])
        elif argument.startswith("--work="):
            work = os.path.abspath(argument.split("=", 1)[1])
        else:
            arguments.append(argument)
    tests = parse_tests(arguments)
    if not tests:
        fail_setup(__doc__.strip().split("Usage: ", 1)[1])
    if not shutil.which("qemu-system-x86_64"):
        fail_setup("no qemu-system-x86_64: install qemu-system-x86 (bash scripts/install-deps.sh)")
    os.makedirs(work, exist_ok=True)
    version = kernel_version()
    kernel = uncompressed_kernel(version, work)
    initramfs = build_initramfs(version, work)
    share = os.path.join(work, "share")
    shutil.rmtree(share, ignore_errors=True)
    os.makedirs(share)
    with open(os.path.join(share, "tests"), "w") as listing:
        for name, argv in tests:
            listing.write(name + " " + " ".join(argv) + "\n")

    started = time.monotonic()
    try:
        qemu = subprocess.run(qemu_command(kernel, initramfs, share), timeout=timeout,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        status = qemu.returncode
        qemu_errors = qemu.stderr.strip()
    except subprocess.TimeoutExpired:
        status, qemu_errors = None, f"the VM did not finish within {timeout} s"
    elapsed = time.monotonic() - started

    results = {}
    results_file = os.path.join(share, "results")
    if os.path.exists(results_file):
        for line in open(results_file):
            name, _, code = line.strip().partition(" ")
            results[name] = code
    passed = 0
    for name, _ in tests:
        code = results.get(name)
        ok = code == "0"
        passed += ok
        print(f"{'PASS' if ok else 'FAIL'} {name}" + ("" if ok else f" (exit {code or 'none: not run to its end'})"))
        if not ok and os.path.exists(os.path.join(share, name + ".log")):
            print("".join(open(os.path.join(share, name + ".log"), errors="replace").readlines()[-40:]))
    failed = len(tests) - passed
    # isa-debug-exit reports (guest status << 1) | 1; the guest's status is its
    # count of failures, which must agree with the results it wrote.
    if status != (failed << 1 | 1):
        print(f"vm: the guest did not report its end as expected (qemu exit {status}); {qemu_errors}")
        console = os.path.join(share, "console.log")
        if os.path.exists(console):
            print("".join(open(console, errors="replace").readlines()[-30:]))
        if failed == 0:
            failed, passed = len(tests), 0
    print(f"vm: kernel {version}, {os.path.basename(kernel)}, {elapsed:.1f} s from start to exit")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
