"""The exact product cache against hand-written Python file handling.

- `_ExactProductCache.publish` of 2 MB + 0.5 MB + 1 KB: goal within 1.2
  times a Python sequence doing the same exclusive creates, writes, fsyncs,
  digests and renames (the entry directory, three files, the commit record,
  the marker rename and the directory flushes).
- `data_exact_cache_read` of that entry: goal at most 3 ms.
- An uncontended `_ExactProductCache` construction and `close`, reported
  beside `filelock.FileLock` acquire and release (the cache also flushes
  the lock file and its directory on every construction).
"""

import hashlib
import json
import os
import secrets
import shutil
import tempfile

from timing import best_of, size

IDENTITY_ARGS = ("cod", "sp3", 2023, 2, 19, None, None, None, None)


def write_exclusive(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_directory(path):
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def python_publish(control, name, identity_sha256, product, archive, provenance):
    entries = os.path.join(control, "entries")
    os.makedirs(entries, exist_ok=True)
    entry = secrets.token_hex(16)
    directory = os.path.join(entries, entry)
    os.mkdir(directory)
    sync_directory(entries)
    record = {"schema_version": 3, "entry": entry, "identity_sha256": identity_sha256,
              "distribution_source": "direct"}
    for suffix, key, data in (("", "product", product), (".archive", "archive", archive),
                              (".provenance.json", "provenance", provenance)):
        record[key + "_sha256"] = hashlib.sha256(data).hexdigest()
        record[key + "_byte_length"] = len(data)
        write_exclusive(os.path.join(directory, name + suffix), data)
    sync_directory(directory)
    sync_directory(entries)
    temporary = os.path.join(control, ".current.json." + entry + ".tmp")
    write_exclusive(temporary, json.dumps(record, separators=(",", ":")).encode())
    os.rename(temporary, os.path.join(control, "current.json"))
    sync_directory(control)


def main():
    from veldrian import _veldrian as vd

    print(f"{'bench_exact_cache':<34}{'ours':>12}{'peer':>14}{'ratio':>8}")
    identity = vd.data_product_identity(*IDENTITY_ARGS)
    name = json.loads(identity)["official_filename"]
    product = os.urandom(2 * 1024 * 1024)
    archive = os.urandom(512 * 1024)
    provenance = b'{"source":"bench"}'.ljust(1024, b" ")
    root = tempfile.mkdtemp(prefix="veldrian-bench-cache-")
    try:
        ours_dir = os.path.join(root, "ours")
        peer_dir = os.path.join(root, "peer")
        os.makedirs(os.path.join(peer_dir, ".veldrian-cache-v3"))
        stable = os.path.join(ours_dir, name)
        cache = vd._ExactProductCache(stable, identity, "direct", 5)
        identity_sha256 = hashlib.sha256(b"identity").hexdigest()
        peer_control = os.path.join(peer_dir, ".veldrian-cache-v3")
        # Interleaved rounds, each side going first in turn, so that both
        # meet the same disk state and neither always flushes the other's
        # pending writes.
        ours, peer = [], []
        run_ours = lambda: ours.append(best_of(lambda: cache.publish(product, archive, provenance), 1))
        run_peer = lambda: peer.append(best_of(
            lambda: python_publish(peer_control, name, identity_sha256, product, archive, provenance), 1))
        for round_ in range(size(15, 2)):
            for run in ((run_ours, run_peer) if round_ % 2 == 0 else (run_peer, run_ours)):
                run()
        ours.sort()
        peer.sort()
        a, b = ours[len(ours) // 2], peer[len(peer) // 2]
        print(f"{'publish 2.5 MB (median)':<34}{a * 1e3:>9.2f} ms{b * 1e3:>11.2f} ms{a / b:>8.2f}"
              "  (ours/peer, goal <= 1.2)")
        cache.cleanup_abandoned()
        cache.close()

        assert vd.data_exact_cache_read(stable, identity, "direct")[4] == product
        a = best_of(lambda: vd.data_exact_cache_read(stable, identity, "direct"), 30)
        print(f"{'data_exact_cache_read 2.5 MB':<34}{a * 1e3:>9.3f} ms{'':>14}{'':>8}  (goal <= 3 ms)")

        a = best_of(lambda: vd._ExactProductCache(stable, identity, "direct", 0).close(), 50)
        try:
            import filelock
        except ImportError:
            print(f"{'open and close (lock)':<34}{a * 1e3:>9.3f} ms  (filelock not installed)")
        else:
            lock = filelock.FileLock(os.path.join(root, "peer.lock"))

            def acquire_release():
                lock.acquire()
                lock.release()

            b = best_of(acquire_release, 50)
            print(f"{'open and close vs FileLock':<34}{a * 1e3:>9.3f} ms{b * 1e3:>11.3f} ms{a / b:>8.2f}"
                  "  (ours/peer, reported)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    import sys

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
