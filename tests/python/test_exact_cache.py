"""The exact product cache from Python: the lock-owning transaction, the
lock-free read, single flight with its owner, and several processes sharing
one cache."""

import gzip
import json
import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from helpers import FOLLOWED_OUTPUTS, REFUSED_OUTPUTS, folder_listings, path_state, put_output

SP3_GZ = "sp3/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz"
CONTROL = ".veldrian-cache-v3"
FAST = (0.01, 0.05, 0.5, 10.0)


@pytest.fixture(scope="module")
def identity(vd):
    return vd.data_product_identity("cod", "sp3", 2023, 2, 19, None, None, None, None)


@pytest.fixture(scope="module")
def other_identity(vd):
    return vd.data_product_identity("cod", "sp3", 2023, 2, 20, None, None, None, None)


@pytest.fixture(scope="module")
def archive(fixtures_dir):
    return (fixtures_dir / SP3_GZ).read_bytes()


@pytest.fixture(scope="module")
def product(archive):
    return gzip.decompress(archive)


@pytest.fixture
def stable(tmp_path, identity):
    return str(tmp_path / "products" / json.loads(identity)["official_filename"])


def assert_entry(entry, stable, product, archive, provenance):
    product_path, archive_path, provenance_path, entry_id, *contents = entry
    assert re.fullmatch(r"[0-9a-f]{32}", entry_id)
    directory = os.path.join(os.path.dirname(stable), CONTROL, "entries", entry_id)
    name = os.path.basename(stable)
    assert (product_path, archive_path, provenance_path) == (
        os.path.join(directory, name),
        os.path.join(directory, name + ".archive"),
        os.path.join(directory, name + ".provenance.json"),
    )
    assert contents == [product, archive, provenance]
    for path, data in zip((product_path, archive_path, provenance_path), contents):
        with open(path, "rb") as f:
            assert f.read() == data


def test_surface(vd):
    names = [
        "_ExactCacheOwner",
        "_ExactProductCache",
        "data_exact_cache_read",
        "data_exact_cache_open_single_flight",
        "data_validate_product_identity",
        "_EXACT_CACHE_CONTROL_DIRECTORY",
    ]
    at = vd.__all__.index(names[0])
    assert vd.__all__[at : at + len(names)] == names
    assert vd._EXACT_CACHE_CONTROL_DIRECTORY == ".veldrian-cache-v3"
    cache = vd._ExactProductCache
    assert cache.__text_signature__ == "(stable_path, identity_json, distribution_source, timeout_s)"
    assert cache.__doc__ == "Lock-owning native cache transaction used by the Python acquisition layer."
    assert [m.__text_signature__ for m in (cache.read, cache.publish, cache.cleanup_abandoned, cache.close)] == [
        "($self)",
        "($self, product, archive, provenance)",
        "($self)",
        "($self)",
    ]
    owner = vd._ExactCacheOwner
    assert owner.__doc__ == "Native single-flight ownership retained until publish or close."
    assert owner.__text_signature__ is None
    assert owner.publish.__text_signature__ == "($self, product, archive, provenance)"
    assert vd.data_exact_cache_read.__text_signature__ == "(stable_path, identity_json, distribution_source)"
    assert vd.data_exact_cache_open_single_flight.__text_signature__ == (
        "(stable_path, identity_json, distribution_source, timing_s)"
    )
    with pytest.raises(TypeError, match="^No constructor defined for _ExactCacheOwner$"):
        owner()


def test_publish_and_read_real_product(vd, identity, stable, product, archive, tmp_path):
    assert vd.data_exact_cache_read(stable, identity, "nasa_cddis") is None
    assert not (tmp_path / "products").exists()
    cache = vd._ExactProductCache(stable_path=stable, identity_json=identity, distribution_source="nasa_cddis",
                                  timeout_s=1.5)
    assert cache.read() is None
    provenance = b'{"url":"https://cddis.nasa.gov/archive/gnss/products/2249/"}'
    entry = cache.publish(product, archive, provenance)
    assert_entry(entry, stable, product, archive, provenance)
    assert cache.read() == entry
    assert vd.data_exact_cache_read(stable, identity, "nasa_cddis") == entry
    # The commit binds the source too: another source's read is refused.
    with pytest.raises(OSError, match="^invalid or mismatched exact-cache commit: identity, source, or bytes$"):
        vd.data_exact_cache_read(stable, identity, "direct")

    again = cache.publish(product[:-1], archive, provenance)
    assert again[3] != entry[3]
    assert cache.cleanup_abandoned() is None
    entries = os.listdir(os.path.join(os.path.dirname(stable), CONTROL, "entries"))
    assert entries == [again[3]]
    assert vd.data_exact_cache_read(stable, identity, "nasa_cddis")[4] == product[:-1]
    cache.close()


@pytest.mark.parametrize("timeout", [-1.0, -1e-300, float("nan"), float("inf"), 2.0**64])
def test_lock_timeout_refused_before_identity(vd, stable, timeout):
    with pytest.raises(ValueError, match="^cache lock timeout must be finite and non-negative$"):
        vd._ExactProductCache(stable, "not an identity", "direct", timeout)


@pytest.mark.parametrize(
    "identity_json, source, message",
    [
        ("{}", "direct", "missing field `family` at line 1 column 2"),
        (None, "ftp", "unknown distribution source"),
    ],
)
def test_identity_and_source_refusals(vd, identity, stable, identity_json, source, message):
    for call in (
        lambda: vd._ExactProductCache(stable, identity_json or identity, source, 0),
        lambda: vd.data_exact_cache_read(stable, identity_json or identity, source),
        lambda: vd.data_exact_cache_open_single_flight(stable, identity_json or identity, source, FAST),
    ):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message


def test_stable_path_refusals(vd, identity, tmp_path):
    # A NUL byte would end the name early in every system call.
    for path in (str(tmp_path / "a\0b" / "p.sp3"), "/", str(tmp_path / "..")):
        with pytest.raises(OSError, match="^invalid or mismatched exact-cache commit: stable product path$"):
            vd.data_exact_cache_read(path, identity, "direct")
    assert os.listdir(tmp_path) == []


def test_argument_types(vd, identity, stable, tmp_path):
    with pytest.raises(TypeError, match="argument 'stable_path'"):
        vd._ExactProductCache(tmp_path / "p.sp3", identity, "direct", 0)
    with pytest.raises(TypeError, match="argument 'timeout_s'"):
        vd._ExactProductCache(stable, identity, "direct")
    cache = vd._ExactProductCache(stable, identity, "direct", 0)
    with pytest.raises(TypeError, match="argument 'archive'"):
        cache.publish(b"p", bytearray(b"a"), b"v")
    cache.close()


def test_second_transaction_times_out_until_close(vd, identity, stable):
    first = vd._ExactProductCache(stable, identity, "direct", -0.0)
    started = time.monotonic()
    with pytest.raises(TimeoutError, match="^timed out waiting for the exact-cache lock$"):
        vd._ExactProductCache(stable, identity, "direct", 0)
    with pytest.raises(TimeoutError):
        vd._ExactProductCache(stable, identity, "direct", 0.05)
    assert time.monotonic() - started < 1.0
    first.close()
    second = vd._ExactProductCache(stable, identity, "direct", 0)
    second.close()
    # Discarding an open transaction releases its lock too.
    third = vd._ExactProductCache(stable, identity, "direct", 0)
    del third
    vd._ExactProductCache(stable, identity, "direct", 0).close()


def test_closed_transaction(vd, identity, stable):
    cache = vd._ExactProductCache(stable, identity, "direct", 0)
    assert cache.close() is None
    assert cache.close() is None
    for call in (cache.read, lambda: cache.publish(b"p", b"a", b"v"), cache.cleanup_abandoned):
        with pytest.raises(OSError) as info:
            call()
        assert type(info.value) is OSError
        assert str(info.value) == "exact-product cache lock is closed"


@pytest.mark.parametrize(
    "timing, error, message",
    [
        ((0, 5, 30, 60), ValueError, "poll_interval_s must be finite and positive"),
        ((1e-12, 5, 30, 60), ValueError, "poll_interval_s must be finite and positive"),
        ((0.05, -1, 30, 60), ValueError, "heartbeat_interval_s must be finite and positive"),
        ((0.05, 5, float("inf"), 60), ValueError, "liveness_timeout_s must be finite and positive"),
        ((0.05, 5, 30, float("nan")), ValueError, "wait_timeout_s must be finite and positive"),
        ((0.05, 5, 30, 2.0**64), ValueError, "wait_timeout_s must be finite and positive"),
        ((0.05, 30, 30, 60), ValueError, "invalid exact-cache single-flight options"),
        ([0.05, 5, 30, 60], TypeError, "argument 'timing_s'"),
        ((0.05, 5, 30), TypeError, "argument 'timing_s'"),
        ((0.05, 5, "30", 60), TypeError, "argument 'timing_s'"),
    ],
)
def test_timing_refusals(vd, identity, stable, tmp_path, timing, error, message):
    with pytest.raises(error) as info:
        vd.data_exact_cache_open_single_flight(stable, identity, "direct", timing)
    assert str(info.value).startswith(message)
    assert not (tmp_path / "products").exists()


def test_owner_lifecycle(vd, identity, stable, product, archive):
    committed, owner = vd.data_exact_cache_open_single_flight(stable, identity, "local_file", FAST)
    assert committed is None
    control = os.path.join(os.path.dirname(stable), CONTROL)
    with open(os.path.join(control, "in-flight.json"), "rb") as f:
        record = json.loads(f.read())
    assert record["process_id"] == os.getpid()
    assert record["distribution_source"] == "local_file"
    heartbeat = os.path.join(control, "in-flight-heartbeats", record["owner_token"] + ".heartbeat")
    assert owner.heartbeat() is None
    assert os.path.getsize(heartbeat) >= 2
    # Linux keeps 15 characters of a thread name.
    names = [open(f"/proc/self/task/{t}/comm").read().strip() for t in os.listdir("/proc/self/task")]
    assert "exact-cache-hb" in names
    entry = owner.publish(product, archive, b"{}")
    assert_entry(entry, stable, product, archive, b"{}")
    assert sorted(os.listdir(control)) == ["current.json", "entries", "in-flight-heartbeats"]
    for call in (owner.heartbeat, lambda: owner.publish(b"p", b"a", b"v")):
        with pytest.raises(OSError, match="^exact-cache single-flight owner is closed$"):
            call()
    assert owner.close() is None
    assert vd.data_exact_cache_open_single_flight(stable, identity, "local_file", FAST) == (entry, None)


def test_owner_whose_marker_went_away(vd, identity, stable):
    _, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)
    control = os.path.join(os.path.dirname(stable), CONTROL)
    os.remove(os.path.join(control, "in-flight.json"))
    with pytest.raises(OSError, match="^exact-cache single-flight ownership was lost$"):
        owner.publish(b"p", b"a", b"v")
    with pytest.raises(OSError, match="^exact-cache single-flight owner is closed$"):
        owner.heartbeat()
    assert not os.path.exists(os.path.join(control, "current.json"))
    assert vd.data_exact_cache_read(stable, identity, "direct") is None


def test_closing_an_owner_releases_the_marker(vd, identity, stable):
    _, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)
    control = os.path.join(os.path.dirname(stable), CONTROL)
    owner.close()
    owner.close()
    assert os.listdir(os.path.join(control, "in-flight-heartbeats")) == []
    assert not os.path.exists(os.path.join(control, "in-flight.json"))
    # A waiter now claims at once.
    _, again = vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)
    assert again is not None
    del again
    assert not os.path.exists(os.path.join(control, "in-flight.json"))


def test_borrow_conflicts_while_publish_waits_for_the_lock(vd, identity, stable):
    _, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)
    holder = vd._ExactProductCache(stable, identity, "direct", 0)
    results = []
    # The owner's publish waits for the lock with the interpreter lock
    # released and the object borrowed exclusively.
    worker = threading.Thread(target=lambda: results.append(owner.publish(b"p", b"a", b"v")))
    worker.start()
    try:
        refused = None
        deadline = time.monotonic() + 5.0
        while refused is None and time.monotonic() < deadline:
            try:
                owner.heartbeat()
            except RuntimeError as error:
                refused = str(error)
            except OSError:
                pass  # publish has not borrowed the object yet, or took it out
        assert refused == "Already mutably borrowed"
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            owner.close()
    finally:
        holder.close()
        worker.join(timeout=10.0)
    assert results and results[0][4] == b"p"


# The two files the cache opens or replaces, each with the step whose Io
# error refuses it.
CACHE_FILES = {"lock file": (".veldrian-cache.lock", "open lock"),
               "commit marker": (os.path.join(CONTROL, "current.json"), "rename marker")}


def publish_once(vd, identity, stable):
    cache = vd._ExactProductCache(stable, identity, "direct", 0)
    try:
        return cache.publish(b"product", b"archive", b"{}")
    finally:
        cache.close()


@pytest.mark.parametrize("kind", REFUSED_OUTPUTS)
@pytest.mark.parametrize("file", sorted(CACHE_FILES))
def test_cache_files_that_are_not_files_are_refused(vd, identity, stable, kind, file):
    name, operation = CACHE_FILES[file]
    path = os.path.join(os.path.dirname(stable), name)
    os.makedirs(os.path.dirname(path))
    put_output(kind, path)
    before = path_state(path), folder_listings(os.path.dirname(path))
    with pytest.raises(OSError) as info:
        publish_once(vd, identity, stable)
    assert type(info.value) is OSError
    reason = "Too many levels of symbolic links (os error 40)" if kind == "link loop" else path + " is "
    assert str(info.value).startswith(f"exact-cache {operation} failed: {reason}")
    assert (path_state(path), folder_listings(os.path.dirname(path))) == before


# A products folder that cannot hold the cache: how it is made, whether the
# stable path lies one folder further down, and what the refusal says of it.
PRODUCTS_IN_THE_WAY = [
    ("link loop", False, ": Too many levels of symbolic links (os error 40)"),
    ("dangling link", False, " is not a directory"),
    ("regular file", False, " is not a directory"),
    ("regular file", True, " is not a directory"),
    ("fifo", False, " is not a directory"),
]


@pytest.mark.parametrize("kind, below, said", PRODUCTS_IN_THE_WAY)
def test_a_products_path_that_is_not_a_folder(vd, identity, stable, tmp_path, kind, below, said):
    products = os.path.dirname(stable)
    if kind == "link loop":
        os.symlink("products", products)
    elif kind == "dangling link":
        os.symlink("nowhere", products)
    elif kind == "regular file":
        with open(products, "wb") as f:
            f.write(b"kept")
    else:
        os.mkfifo(products)
    if below:
        stable = os.path.join(products, "deeper", os.path.basename(stable))
    with pytest.raises(OSError) as info:
        publish_once(vd, identity, stable)
    assert type(info.value) is OSError
    assert str(info.value) == f"exact-cache create directory failed: {products}{said}"
    assert os.listdir(tmp_path) == ["products"]


@pytest.mark.parametrize("kind", FOLLOWED_OUTPUTS)
@pytest.mark.parametrize("file", sorted(CACHE_FILES))
def test_cache_files_behind_links(vd, identity, stable, kind, file):
    path = os.path.join(os.path.dirname(stable), CACHE_FILES[file][0])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    target = put_output(kind, path)
    links = path_state(path)[:-1]
    entry = publish_once(vd, identity, stable)
    assert path_state(path)[:-1] == links
    assert target.is_file() and os.listdir(target.parent) == ["target"]
    if file == "commit marker":
        assert json.loads(target.read_bytes())["entry"] == entry[3]
    assert vd.data_exact_cache_read(stable, identity, "direct") == entry


COMMIT_DAMAGE = [
    ("not json", lambda m: "not json", "malformed JSON"),
    ("extra key", lambda m: m.replace("{", '{"extra":1,', 1), "malformed JSON"),
    ("repeated key", lambda m: m.replace("{", '{"schema_version":3,', 1), "malformed JSON"),
    ("schema 2", lambda m: m.replace('"schema_version":3', '"schema_version":2'), "schema version"),
    ("length", lambda m: re.sub(r'"product_byte_length":(\d+)',
                                lambda g: '"product_byte_length":%d' % (int(g.group(1)) + 1), m),
     "identity, source, or bytes"),
    ("short id", lambda m: re.sub(r'"entry":"([0-9a-f]{31})[0-9a-f]"', r'"entry":"\1"', m), None),
    ("upper id", lambda m: re.sub(r'"entry":"[0-9a-f]', '"entry":"A', m), None),
]


@pytest.mark.parametrize("name, damage, reason", COMMIT_DAMAGE, ids=[c[0] for c in COMMIT_DAMAGE])
def test_damaged_commit_marker(vd, identity, stable, name, damage, reason):
    cache = vd._ExactProductCache(stable, identity, "direct", 0)
    entry = cache.publish(b"product", b"archive", b"{}")
    marker = os.path.join(os.path.dirname(stable), CONTROL, "current.json")
    with open(marker) as f:
        damaged = damage(f.read())
    with open(marker, "w") as f:
        f.write(damaged)
    expected = ("invalid or mismatched exact-cache commit: " + reason if reason
                else "invalid exact-cache entry identifier")
    for call in (cache.read, lambda: vd.data_exact_cache_read(stable, identity, "direct"),
                 lambda: vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)):
        with pytest.raises(OSError) as info:
            call()
        assert str(info.value) == expected
    # Reading neither repairs nor deletes.
    with open(marker) as f:
        assert f.read() == damaged
    assert all(os.path.exists(p) for p in entry[:3])
    cache.close()


def test_in_flight_marker_of_another_identity(vd, identity, other_identity, stable):
    _, owner = vd.data_exact_cache_open_single_flight(stable, other_identity, "direct", FAST)
    with pytest.raises(OSError, match="^invalid or mismatched exact-cache commit: in-flight identity or source$"):
        vd.data_exact_cache_open_single_flight(stable, identity, "direct", FAST)
    owner.close()


# ---------------------------------------------------------------------------
# Several processes

CHILD_PRELUDE = textwrap.dedent(
    """
    import sys, time
    from veldrian import _veldrian as vd
    stable, identity = sys.argv[1], sys.argv[2]
    """
)


def spawn(body, *args):
    return subprocess.Popen(
        [sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(body), *args],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ),
    )


def test_two_waiters_and_one_owner_publish_once(identity, stable):
    body = """
        committed, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", (0.01, 0.05, 5.0, 20.0))
        if owner is not None:
            time.sleep(0.3)
            entry = owner.publish(b"fetched once", b"archive", b"{}")
            print("owner", entry[3])
        else:
            print("waiter", committed[3], committed[4].decode())
    """
    children = [spawn(body, stable, identity) for _ in range(3)]
    lines = []
    for child in children:
        out, err = child.communicate(timeout=30)
        assert child.returncode == 0, err
        lines.append(out.split())
    roles = sorted(line[0] for line in lines)
    assert roles == ["owner", "waiter", "waiter"]
    assert len({line[1] for line in lines}) == 1
    assert all(line[2:] == ["fetched", "once"] for line in lines if line[0] == "waiter")
    entries = os.listdir(os.path.join(os.path.dirname(stable), CONTROL, "entries"))
    assert entries == [lines[0][1]]


def test_killed_owner_is_taken_over(vd, identity, stable):
    body = """
        committed, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", (0.01, 0.05, 5.0, 20.0))
        print(owner is not None, flush=True)
        sys.stdin.read()
    """
    child = spawn(body, stable, identity)
    try:
        assert child.stdout.readline().strip() == "True"
    finally:
        child.send_signal(signal.SIGKILL)
        child.communicate(timeout=10)
    heartbeats = os.path.join(os.path.dirname(stable), CONTROL, "in-flight-heartbeats")
    (dead,) = os.listdir(heartbeats)
    liveness = 0.3
    started = time.monotonic()
    committed, owner = vd.data_exact_cache_open_single_flight(stable, identity, "direct", (0.01, 0.05, liveness, 10.0))
    assert time.monotonic() - started >= liveness
    assert committed is None and owner is not None
    alive = os.listdir(heartbeats)
    assert len(alive) == 1 and alive != [dead]
    owner.publish(b"p", b"a", b"v")
    assert os.listdir(heartbeats) == []


def test_lock_held_by_another_process(vd, identity, stable):
    body = """
        cache = vd._ExactProductCache(stable, identity, "direct", 0)
        print("locked", flush=True)
        sys.stdin.read()
        cache.close()
    """
    child = spawn(body, stable, identity)
    try:
        assert child.stdout.readline().strip() == "locked"
        # One attempt, no polling sleep. Each try also flushes the lock file
        # and its directory, which a loaded disk can stall now and then, so
        # the quickest of a few tries is the one held to the bound.
        took = []
        for _ in range(3):
            started = time.monotonic()
            with pytest.raises(TimeoutError, match="^timed out waiting for the exact-cache lock$"):
                vd._ExactProductCache(stable, identity, "direct", 0)
            took.append(time.monotonic() - started)
        assert min(took) < 0.25
    finally:
        child.communicate(input="", timeout=10)
    assert child.returncode == 0
    vd._ExactProductCache(stable, identity, "direct", 5).close()


def test_reads_during_publications_and_cleanups_are_whole_entries(vd, identity, stable, tmp_path):
    # The child publishes until told to stop, so a reader that a busy
    # machine schedules late still reads while publications go on.
    body = """
        import os
        stop = sys.argv[3]
        cache = vd._ExactProductCache(stable, identity, "direct", 5)
        i = 0
        while i < 25 or not os.path.exists(stop):
            tag = b"%d" % i
            cache.publish(b"P" + tag, b"A" + tag, b"V" + tag)
            cache.cleanup_abandoned()
            i += 1
        cache.close()
        print(i - 1)
    """
    stop = tmp_path / "stop"
    child = spawn(body, stable, identity, str(stop))
    seen = set()
    try:
        # Cleanups remove the entry a read may be resolving; the read then
        # finds the marker changed and resolves the new one.
        deadline = time.monotonic() + 60.0
        while child.poll() is None and len(seen) < 3 and time.monotonic() < deadline:
            entry = vd.data_exact_cache_read(stable, identity, "direct")
            if entry is not None:
                product, archive, provenance = entry[4:]
                assert archive == b"A" + product[1:] and provenance == b"V" + product[1:]
                seen.add(product)
    finally:
        stop.touch()
        out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert vd.data_exact_cache_read(stable, identity, "direct")[4] == b"P" + out.strip().encode()
    assert len(seen) > 1
