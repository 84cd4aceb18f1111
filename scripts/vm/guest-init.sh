#!/bin/sh
# Stage 2 of the VM (see vm_run.py), PID 1 in the guest, on the host's root
# mounted read-only: mounts what tests need writable, loads cuse, runs each
# test of the results share's "tests" list, writes "NAME STATUS" lines to its
# "results", and ends the VM through isa-debug-exit with the number of
# failures. PID 1 must never exit (the kernel would panic), so every path
# ends in the exit port, with a poweroff behind it.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH HOME=/root LANG=C.UTF-8

report() {
  # qemu exits with (value << 1) | 1 once the byte reaches port 0xf4. The
  # format is the octal escape of the value, built on purpose.
  # shellcheck disable=SC2059
  printf "\\$(printf %o "$1")" | dd of=/dev/port bs=1 seek=244 count=1 conv=notrunc 2>/dev/null
  echo o > /proc/sysrq-trigger
  while :; do sleep 60; done
}

# The host's /run is free for a tmpfs: nothing the tests read lives there.
# /tmp is not always: a checkout under test may be a fresh clone under /tmp,
# which a tmpfs would hide. So temporary files go to a folder of the
# guest's own in /run, and /tmp is covered only when the checkout is not in it.
mount -t tmpfs -o mode=0755 tmpfs /run || report 120
mkdir -p /run/results /run/tmp /dev/pts /dev/shm
chmod 1777 /run/tmp
export TMPDIR=/run/tmp
checkout=$(cd "$(dirname "$0")/../.." && pwd)
case "$checkout/" in
  /tmp/*) ;;
  *) mount -t tmpfs -o mode=1777 tmpfs /tmp || report 120 ;;
esac
mount -t devpts -o mode=0620,ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 results /run/results || report 121
out=/run/results
modprobe cuse 2>>"$out/setup.log" || echo "vm: cannot load cuse" >>"$out/setup.log"
ip link set lo up 2>/dev/null || ifconfig lo 127.0.0.1 up 2>/dev/null

failed=0
while read -r name command; do
  [ -n "$name" ] || continue
  # The tests run with a clean environment and no terminal; a test that
  # hangs is ended by the host's timeout, which fails the whole run.
  # shellcheck disable=SC2086
  (cd /run && exec $command) >"$out/$name.log" 2>&1 </dev/null
  status=$?
  echo "$name $status" >>"$out/results"
  [ "$status" -eq 0 ] || failed=$((failed + 1))
done <"$out/tests"
sync
[ "$failed" -lt 127 ] || failed=126
report "$failed"
