#!/usr/bin/env python3
"""Hostile-input sweep: many deterministic damaged copies of the corpus files go through
trelvane-compress, in parallel, each under a time and a memory limit.

The --count mutations are spread over the files (mutation j damages file j % files), and each
file's mutations cycle through these kinds, every one drawn from a random generator seeded with the
file's name and the mutation's number (so a run is reproducible, and --seed gives another one):

  cut        the file truncated at an offset: anywhere, at a 512-byte sector boundary or next to
             one, inside the header, or near the end
  flip       1 to 16 bits flipped, anywhere or inside the compound-file structures
  record     a record header of the "PowerPoint Document" (or "Pictures") stream rewritten in place
             at the sectors the stream occupies: mostly its 32-bit length (0, 1, -1, 2^31, one
             more or less, past the stream, ...), sometimes its version and type; or one of the
             offsets that lead to the records (the current edit, the edit chain, the persist
             directory's entries)
  fat        a FAT or mini FAT entry (free, end of chain, reserved, itself, a neighbour, past the
             end of the file, the directory), or a header field that locates them
  directory  a directory entry field: a sibling or child id (itself, the root, none, past the
             end), a start sector, a stream size (0, -1, around the mini stream cutoff, ...), the
             entry type or the name length
  swap       two 512-byte sectors exchanged

A file olefile cannot read gets the structure-blind kinds (cut, flip, swap) instead.

Every run must end in an exit status of 0 or 1 (anything else, a signal included, is a crash, and
so is a sanitizer's report when the program is a sanitizer build), within the time limit (the
process group is killed then), below the memory limit (peak resident memory of the process, from
os.wait4; the address space is also limited to it unless the program is a sanitizer build or
--no-memory-limit is given, so a run over it usually fails to allocate instead), with its input
unchanged (SHA-256), and, when it ended by itself, with nothing left behind: no file but the
output in the output folder (none at all when the status is not 0) and nothing in the input
folder or in its private TMPDIR.

Each failing mutation is kept in --keep as NAME.ppt with NAME.txt describing it (NAME is the
file's name, the mutation's number and its kind); the same --count and --seed with --only NAME
make exactly that mutation again. The last line
printed is the summary, for example
  sweep: 10000 runs, 0 crashes, 0 over 10 s, 0 over 1 GiB, 0 changed inputs, 0 leftovers
and the exit status is 1 when any of its counts but the runs is not 0.
"""
import argparse
import hashlib
import io
import os
import pathlib
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import olefile

FREESECT = 0xFFFFFFFF
ENDOFCHAIN = 0xFFFFFFFE
FATSECT = 0xFFFFFFFD
DIFSECT = 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF
KINDS = ("cut", "flip", "record", "fat", "directory", "swap")
BLIND_KINDS = ("cut", "flip", "swap")
SUFFIXES = (".ppt", ".pps", ".pot")
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                     "runtime error:")


# --- Where things are in a compound file -------------------------------------------------------

class Layout:
    """The byte positions in the file of the compound-file structures and of the streams' bytes,
    found with olefile and the header; None when the file cannot be read that way."""

    def __init__(self, data):
        self.size = len(data)
        ole = olefile.OleFileIO(io.BytesIO(data))
        try:
            self.sector = ole.sectorsize
            self.mini_sector = ole.minisectorsize
            self.cutoff = ole.minisectorcutoff
            self.sectors = max(0, (len(data) - self.sector + self.sector - 1) // self.sector)
            fat = list(ole.fat)
            self.fat = fat
            header = data[:512]
            self.first_dir = struct.unpack_from("<I", header, 48)[0]
            self.first_minifat = struct.unpack_from("<I", header, 60)[0]
            self.fat_sectors = self._fat_sectors(data)
            self.fat_positions = [self._in_sectors(self.fat_sectors, 4 * i)
                                  for i in range(min(len(fat), self.sectors))]
            self.fat_positions = [p for p in self.fat_positions if p is not None]
            minifat_chain = self._chain(self.first_minifat)
            self.minifat_positions = [p for p in (self._in_sectors(minifat_chain, 4 * i)
                                                  for i in range(len(minifat_chain) * self.sector // 4))
                                      if p is not None]
            dir_chain = self._chain(self.first_dir)
            self.entries = []  # (id, file position of the 128-byte entry, entry)
            for entry in ole.direntries:
                if entry is None:
                    continue
                position = self._in_sectors(dir_chain, 128 * entry.sid)
                if position is not None and position + 128 <= len(data):
                    self.entries.append((entry.sid, position, entry))
            self.entry_count = len(dir_chain) * self.sector // 128
            root = ole.root
            self.root_chain = self._chain(root.isectStart)
            contents = {}
            for name in ("PowerPoint Document", "Pictures", "Current User"):
                if ole.exists(name) and ole.get_type(name) == olefile.STGTY_STREAM:
                    contents[name] = ole.openstream(name).read()
            minifat = None
            self.streams = {}
            for entry in root.kids:  # the streams at the root (a storage inside may reuse the names)
                if entry.entry_type != olefile.STGTY_STREAM:
                    continue
                if entry.size < self.cutoff:
                    if minifat is None:
                        ole.loadminifat()
                        minifat = list(ole.minifat)
                    chain = self._chain(entry.isectStart, minifat)
                    self.streams[entry.name] = (entry.size, "mini", chain)
                else:
                    self.streams[entry.name] = (entry.size, "fat", self._chain(entry.isectStart))
        finally:
            ole.close()
        self.records = []      # (stream name, offset in the stream of a record header, its length)
        self.references = []   # (stream name, offset in the stream of a 32-bit offset field)
        self._find_records(contents)

    def _fat_sectors(self, data):
        sectors = []
        for i in range(109):
            value = struct.unpack_from("<I", data, 76 + 4 * i)[0]
            if value < 0xFFFFFFFA:
                sectors.append(value)
        difat = struct.unpack_from("<I", data, 68)[0]
        seen = set()
        while difat < self.sectors and difat not in seen:
            seen.add(difat)
            base = (difat + 1) * self.sector
            count = self.sector // 4 - 1
            for i in range(count):
                value = struct.unpack_from("<I", data, base + 4 * i)[0]
                if value < 0xFFFFFFFA:
                    sectors.append(value)
            difat = struct.unpack_from("<I", data, base + 4 * count)[0]
        return sectors

    def _chain(self, start, table=None):
        table = self.fat if table is None else table
        chain, seen = [], set()
        while start < len(table) and start not in seen:
            seen.add(start)
            chain.append(start)
            start = table[start]
        return chain

    def _in_sectors(self, chain, offset):
        index = offset // self.sector
        if index >= len(chain):
            return None
        return (chain[index] + 1) * self.sector + offset % self.sector

    def stream_position(self, name, offset):
        """The file position of byte `offset` of a stream, or None."""
        size, kind, chain = self.streams[name]
        if offset >= size:
            return None
        if kind == "fat":
            position = self._in_sectors(chain, offset)
        else:
            index = offset // self.mini_sector
            if index >= len(chain):
                return None
            position = self._in_sectors(self.root_chain, chain[index] * self.mini_sector + offset % self.mini_sector)
        return position if position is not None and position < self.size else None

    def _find_records(self, contents):
        for name in ("PowerPoint Document", "Pictures"):
            if name not in contents or name not in self.streams:
                continue
            stream = contents[name]
            position = 0
            while position + 8 <= len(stream) and len(self.records) < 200000:
                version_instance, _, length = struct.unpack_from("<HHI", stream, position)
                self.records.append((name, position, length))
                if version_instance & 0xF == 0xF:
                    position += 8
                elif length > len(stream) - position - 8:
                    break
                else:
                    position += 8 + length
            if name != "PowerPoint Document":
                continue
            # The offsets that lead to the records: the user edits and the persist directories.
            if "Current User" in self.streams and len(contents.get("Current User", b"")) >= 20:
                self.references.append(("Current User", 16))
            for stream_name, offset, length in self.records:
                if stream_name != name:
                    continue
                record_type = struct.unpack_from("<H", stream, offset + 2)[0]
                if record_type == 0x0FF5 and length >= 28:      # user edit: last edit, directory
                    self.references += [(name, offset + 16), (name, offset + 20)]
                elif record_type == 0x1772:                      # persist directory
                    body = offset + 8
                    end = min(body + length, len(stream))
                    while body + 4 <= end:
                        count = struct.unpack_from("<I", stream, body)[0] >> 20
                        for i in range(count):
                            if body + 8 + 4 * i <= end:
                                self.references.append((name, body + 4 + 4 * i))
                        body += 4 + 4 * count


def read_layout(data):
    try:
        return Layout(data)
    except Exception:  # anything olefile cannot read gets the structure-blind kinds
        return None


# --- Mutations ---------------------------------------------------------------------------------

def put32(data, positions, value):
    for k, position in enumerate(positions):
        data[position] = (value >> (8 * k)) & 0xFF


def get32(data, positions):
    return sum(data[p] << (8 * k) for k, p in enumerate(positions))


def cut(data, rnd):
    size = len(data)
    way = rnd.randrange(4)
    if way == 0 or size < 1024:
        at = rnd.randrange(size)
    elif way == 1:
        at = rnd.randrange(1, size // 512 + 1) * 512 + rnd.choice((-1, 0, 0, 1))
    elif way == 2:
        at = rnd.randrange(min(size, 600))
    else:
        at = size - rnd.randrange(1, min(size, 4096) + 1)
    at = max(0, min(size - 1, at))
    return "at%d" % at, bytes(data[:at])


def flip(data, rnd, layout):
    damaged = bytearray(data)
    regions = None  # (start, length): the header, directory entries, FAT entries
    if layout is not None and rnd.random() < 0.4:
        regions = [(0, 512)] + [(p, 128) for _, p, _ in layout.entries] + [(p, 4) for p in layout.fat_positions[:2048]]
    bits = rnd.randint(1, 16)
    places = []
    for _ in range(bits):
        if regions:
            start, length = rnd.choice(regions)
            position = start + rnd.randrange(length)
        else:
            position = rnd.randrange(len(damaged))
        position = min(position, len(damaged) - 1)
        bit = rnd.randrange(8)
        damaged[position] ^= 1 << bit
        places.append("%d.%d" % (position, bit))
    return "bits" + ",".join(places[:4]) + ("..." if len(places) > 4 else ""), bytes(damaged)


def length_value(rnd, old, stream_size, offset):
    return rnd.choice((0, 1, 7, 8, 0xFFFFFFFF, 0xFFFFFFF8, 0x7FFFFFFF, 0x80000000, old + 1, old - 1, old + 8,
                       old - 8, old * 2, old // 2, stream_size, stream_size - offset, stream_size - offset - 7,
                       rnd.getrandbits(32), rnd.randrange(old + 2))) & 0xFFFFFFFF


def record(data, rnd, layout):
    damaged = bytearray(data)
    if layout.references and rnd.random() < 0.25:
        name, offset = rnd.choice(layout.references)
        positions = [layout.stream_position(name, offset + k) for k in range(4)]
        if None in positions:
            return None
        old = get32(damaged, positions)
        size = layout.streams["PowerPoint Document"][0]
        value = rnd.choice((0, 1, 8, 0xFFFFFFFF, 0x7FFFFFFF, old + 1, old - 1, old + 8, old - 8, size, size - 8,
                            rnd.randrange(size + 1), rnd.getrandbits(32))) & 0xFFFFFFFF
        put32(damaged, positions, value)
        return "ref-%s@%d:%08x->%08x" % (name.split()[0], offset, old, value), bytes(damaged)
    documents = [r for r in layout.records if r[0] == "PowerPoint Document"]
    pool = documents if documents and (rnd.random() < 0.85 or len(documents) == len(layout.records)) \
        else [r for r in layout.records if r[0] != "PowerPoint Document"]
    if not pool:
        return None
    name, offset, length = rnd.choice(pool)
    if rnd.random() < 0.8:
        positions = [layout.stream_position(name, offset + 4 + k) for k in range(4)]
        if None in positions:
            return None
        value = length_value(rnd, length, layout.streams[name][0], offset)
        put32(damaged, positions, value)
        return "len-%s@%d:%08x->%08x" % (name.split()[0], offset, length, value), bytes(damaged)
    positions = [layout.stream_position(name, offset + k) for k in range(4)]
    if None in positions:
        return None
    old = get32(damaged, positions)
    way = rnd.randrange(3)
    if way == 0:
        value = old ^ 0xF                                           # atom <-> container
    elif way == 1:
        value = (old & 0xFFFF) | (rnd.choice((0x03E8, 0x03F0, 0x0FF5, 0x1772, 0xF000, 0xF001, 0xF007, 0xF00B,
                                              0xF01D, 0xF01E, 0x0FF0, 0xFFFF)) << 16)
    else:
        value = rnd.getrandbits(32)
    put32(damaged, positions, value)
    return "hdr-%s@%d:%08x->%08x" % (name.split()[0], offset, old, value), bytes(damaged)


def fat(data, rnd, layout):
    damaged = bytearray(data)
    way = rnd.random()
    if way < 0.12:
        fields = ((30, 2), (32, 2), (44, 4), (48, 4), (56, 4), (60, 4), (64, 4), (68, 4), (72, 4), (76, 4), (80, 4))
        offset, width = rnd.choice(fields)
        old = int.from_bytes(damaged[offset:offset + width], "little")
        value = rnd.choice((0, 1, old + 1, old - 1, FREESECT, ENDOFCHAIN, layout.sectors, layout.sectors + 1,
                            0x7FFFFFFF, rnd.getrandbits(32))) & ((1 << (8 * width)) - 1)
        damaged[offset:offset + width] = value.to_bytes(width, "little")
        return "header@%d:%x->%x" % (offset, old, value), bytes(damaged)
    mini = way < 0.32 and layout.minifat_positions
    positions = layout.minifat_positions if mini else layout.fat_positions
    if not positions:
        return None
    used = [i for i in range(len(positions)) if get32(damaged, [positions[i] + k for k in range(4)]) != FREESECT]
    index = rnd.choice(used) if used and rnd.random() < 0.85 else rnd.randrange(len(positions))
    where = [positions[index] + k for k in range(4)]
    old = get32(damaged, where)
    limit = len(positions) if mini else layout.sectors
    value = rnd.choice((FREESECT, ENDOFCHAIN, FATSECT, DIFSECT, 0xFFFFFFFB, index, max(0, index - 1), index + 1,
                        rnd.randrange(max(1, limit)), limit, limit + 1000, 0x7FFFFFFF, 0,
                        layout.first_dir if not mini else 0)) & 0xFFFFFFFF
    put32(damaged, where, value)
    return "%s[%d]:%08x->%08x" % ("minifat" if mini else "fat", index, old, value), bytes(damaged)


def directory(data, rnd, layout):
    if not layout.entries:
        return None
    damaged = bytearray(data)
    sid, position, entry = rnd.choice(layout.entries)
    field = rnd.choice(("left", "right", "child", "child", "start", "start", "size", "size", "size", "type",
                        "colour", "name"))
    count = max(layout.entry_count, 1)
    if field in ("left", "right", "child"):
        offset = {"left": 68, "right": 72, "child": 76}[field]
        value = rnd.choice((0, sid, NOSTREAM, count, count + 1, 0x7FFFFFFF, rnd.randrange(count),
                            rnd.randrange(count)))
        width = 4
    elif field == "start":
        offset, width = 116, 4
        value = rnd.choice((0, ENDOFCHAIN, FREESECT, FATSECT, layout.sectors, layout.sectors + 1,
                            rnd.randrange(max(1, layout.sectors)), layout.first_dir, entry.isectStart + 1))
    elif field == "size":
        offset, width = 120, 4
        value = rnd.choice((0, 1, 0xFFFFFFFF, 0x80000000, layout.cutoff - 1, layout.cutoff, layout.cutoff + 1,
                            entry.size * 2 + 1, entry.size + 1, max(0, entry.size - 1), entry.size // 2,
                            layout.size, rnd.getrandbits(32))) & 0xFFFFFFFF
    elif field == "type":
        offset, width = 66, 1
        value = rnd.choice((0, 1, 2, 3, 4, 5, 0xFF))
    elif field == "colour":
        offset, width = 67, 1
        value = rnd.choice((0, 1, 2, 0xFF))
    else:
        offset, width = 64, 2
        value = rnd.choice((0, 1, 2, 3, 63, 64, 65, 66, 0xFFFF))
    old = int.from_bytes(damaged[position + offset:position + offset + width], "little")
    damaged[position + offset:position + offset + width] = value.to_bytes(width, "little")
    return "dir[%d].%s:%x->%x" % (sid, field, old, value), bytes(damaged)


def swap(data, rnd):
    blocks = len(data) // 512
    if blocks < 2:
        return None
    a = rnd.randrange(blocks) if rnd.random() < 0.9 else 0
    b = rnd.randrange(blocks - 1)
    if b >= a:
        b += 1
    damaged = bytearray(data)
    damaged[a * 512:(a + 1) * 512], damaged[b * 512:(b + 1) * 512] = data[b * 512:(b + 1) * 512], data[a * 512:(a + 1) * 512]
    return "sectors%d,%d" % (a, b), bytes(damaged)


def mutate(data, layout, number, rnd):
    """The mutation of the given number of one file: (kind, detail, bytes)."""
    kinds = KINDS if layout is not None else BLIND_KINDS
    kind = kinds[number % len(kinds)]
    result = None
    for attempt in range(8):  # a structure missing from this file: another draw, then a bit flip
        if kind == "cut":
            result = cut(data, rnd)
        elif kind == "flip":
            result = flip(data, rnd, layout)
        elif kind == "record":
            result = record(data, rnd, layout) if layout.records else None
        elif kind == "fat":
            result = fat(data, rnd, layout)
        elif kind == "directory":
            result = directory(data, rnd, layout)
        else:
            result = swap(data, rnd)
        if result is not None and result[1] != data:
            break
        result = None
        if attempt >= 4:
            kind = "flip"
    if result is None:
        kind, result = "flip", flip(data, rnd, None)
    return kind, result[0], result[1]


# --- Running -----------------------------------------------------------------------------------

def is_sanitized(program):
    with open(program, "rb") as f:
        image = f.read()
    return any(marker in image for marker in (b"__asan_init", b"__tsan_init", b"__msan_init"))


class Slot:
    """A private folder for one run at a time: input, output and TMPDIR folders."""

    def __init__(self, root, number):
        self.folder = os.path.join(root, "slot%d" % number)
        self.input_dir = os.path.join(self.folder, "in")
        self.output_dir = os.path.join(self.folder, "out")
        self.tmp_dir = os.path.join(self.folder, "tmp")
        for folder in (self.input_dir, self.output_dir, self.tmp_dir):
            os.makedirs(folder)
        self.stdout = os.path.join(self.folder, "stdout")
        self.stderr = os.path.join(self.folder, "stderr")
        self.process = None

    def clear(self):
        for folder in (self.input_dir, self.output_dir, self.tmp_dir):
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    os.remove(path)


def limits(memory_bytes):
    def apply():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if memory_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))
    return apply


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compress", required=True, help="the trelvane-compress program")
    parser.add_argument("--corpus", required=True, help="folder of presentations (searched recursively)")
    parser.add_argument("--count", type=int, default=10000, help="mutations in all (default 10000)")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="runs at once (default: processors)")
    parser.add_argument("--keep", default="sweep-failures", help="folder for the failing mutations")
    parser.add_argument("--seed", type=int, default=0, help="another set of mutations")
    parser.add_argument("--time-limit", type=float, default=10.0, help="seconds per run (default 10)")
    parser.add_argument("--memory-limit", type=int, default=1024, help="MiB per run (default 1024)")
    parser.add_argument("--no-memory-limit", action="store_true",
                        help="do not limit the address space (peak memory is still measured and counted)")
    parser.add_argument("--only", help="run only the mutations whose name contains this text")
    args = parser.parse_args()

    compress = os.path.abspath(args.compress)
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)
    if not files or args.count < 1 or args.jobs < 1:
        print("sweep: no presentation in %s" % args.corpus if not files else "sweep: nothing to do", file=sys.stderr)
        return 2
    sanitized = is_sanitized(compress)
    memory_bytes = args.memory_limit << 20
    limit_address_space = not (args.no_memory_limit or sanitized)
    env = dict(os.environ)
    if sanitized:
        # A sanitizer's report must not look like a clean failure (its default exit status is 1).
        for variable, default, code in (("ASAN_OPTIONS", "detect_leaks=1", 86),
                                        ("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1", 87),
                                        ("TSAN_OPTIONS", "", 88)):
            options = env.get(variable, default)
            if "exitcode=" not in options:
                options = ("%s:exitcode=%d" % (options, code)).lstrip(":")
            env[variable] = options
        print("sweep: sanitizer build: address space not limited, peak memory still counted", flush=True)
    keep = pathlib.Path(args.keep).resolve()
    memory_text = "%d GiB" % (args.memory_limit // 1024) if args.memory_limit % 1024 == 0 else "%d MiB" % args.memory_limit
    time_text = "%g s" % args.time_limit

    # Each file's data and layout are read when its first mutation is made and dropped once all of
    # its mutations have been started, so only a few files are held at once.
    per_file = [args.count // len(files) + (1 if i < args.count % len(files) else 0) for i in range(len(files))]
    cache = {}

    def mutation(j):
        index = j % len(files)
        number = j // len(files)
        path = files[index]
        if index not in cache:
            data = path.read_bytes()
            cache[index] = (data, read_layout(data) if data else None)
        data, layout = cache[index]
        seed = int(hashlib.sha256(("%d:%s:%d" % (args.seed, path.name, number)).encode()).hexdigest()[:16], 16)
        rnd = random.Random(seed)
        if not data:
            kind, detail, damaged = "cut", "empty", b""
        else:
            kind, detail, damaged = mutate(data, layout, number, rnd)
        if number + 1 >= per_file[index]:
            cache.pop(index, None)
        name = "%s#%05d-%s" % (path.stem, number, kind)
        return name, path, detail, damaged

    counts = dict(runs=0, crashes=0, timeouts=0, memory=0, changed=0, leftovers=0)
    out_of_memory_messages = 0
    statuses = {}
    kept = 0
    slowest = (0.0, "")
    largest = (0, "")
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="trelvane-sweep-")
    slots = [Slot(work, n) for n in range(args.jobs)]
    free = list(slots)
    running = {}  # pid -> slot
    next_j = 0
    reported = 0

    def start(slot, j):
        name, source, detail, damaged = mutation(j)
        if args.only and args.only not in name:
            return False
        slot.name, slot.source, slot.detail, slot.damaged = name, source, detail, damaged
        slot.digest = hashlib.sha256(damaged).hexdigest()
        slot.input = os.path.join(slot.input_dir, source.name)
        slot.output = os.path.join(slot.output_dir, "out" + source.suffix)
        with open(slot.input, "wb") as f:
            f.write(damaged)
        run_env = dict(env, TMPDIR=slot.tmp_dir)
        with open(slot.stdout, "wb") as out, open(slot.stderr, "wb") as err:
            slot.process = subprocess.Popen([compress, "-o", slot.output, slot.input], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, env=run_env, cwd=slot.folder,
                                            start_new_session=True,
                                            preexec_fn=limits(memory_bytes if limit_address_space else 0))
        slot.started = time.monotonic()
        slot.killed = False
        running[slot.process.pid] = slot
        return True

    def finish(slot, status, usage):
        nonlocal out_of_memory_messages, kept, slowest, largest
        elapsed = time.monotonic() - slot.started
        slot.process.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        code = slot.process.returncode
        statuses[code] = statuses.get(code, 0) + 1
        peak = usage.ru_maxrss * 1024
        slowest = max(slowest, (elapsed, slot.name))
        largest = max(largest, (peak, slot.name))
        problems = []
        if slot.killed or elapsed > args.time_limit:
            counts["timeouts"] += 1
            problems.append("over %s (%.1f s)" % (time_text, elapsed))
        stdout = pathlib.Path(slot.stdout).read_text(errors="replace")
        stderr = pathlib.Path(slot.stderr).read_text(errors="replace")
        sanitizer_report = sanitized and any(marker in stderr for marker in SANITIZER_MARKERS)
        if not problems and (code not in (0, 1) or sanitizer_report):
            counts["crashes"] += 1
            problems.append("exit status %d" % code if code >= 0 else "killed by signal %d" % -code)
            if sanitizer_report:
                problems.append("sanitizer report")
        if peak > memory_bytes:
            counts["memory"] += 1
            problems.append("peak memory %.0f MiB" % (peak / 1048576))
        try:
            with open(slot.input, "rb") as f:
                changed = hashlib.sha256(f.read()).hexdigest() != slot.digest
        except OSError:
            changed = True
        if changed:
            counts["changed"] += 1
            problems.append("INPUT CHANGED")
        if not slot.killed and code in (0, 1) and not sanitizer_report:
            left = [os.path.join("out", n) for n in sorted(os.listdir(slot.output_dir))
                    if code != 0 or n != os.path.basename(slot.output)]
            left += [os.path.join("in", n) for n in sorted(os.listdir(slot.input_dir)) if n != os.path.basename(slot.input)]
            left += [os.path.join("tmp", n) for n in sorted(os.listdir(slot.tmp_dir))]
            if left:
                counts["leftovers"] += 1
                problems.append("left behind: %s" % ", ".join(left[:6]))
        if "out of memory" in (stdout + stderr).lower():
            out_of_memory_messages += 1
        counts["runs"] += 1
        if problems:
            kept += 1
            keep.mkdir(parents=True, exist_ok=True)
            (keep / (slot.name + slot.source.suffix)).write_bytes(slot.damaged)
            (keep / (slot.name + ".txt")).write_text(
                "mutation: %s\nfrom: %s\nchange: %s\nproblems: %s\nexit status: %d\ntime: %.2f s\n"
                "peak memory: %.1f MiB\nreproduce: %s -o OUT.ppt '%s'\n--- stdout\n%s\n--- stderr\n%s\n"
                % (slot.name, slot.source, slot.detail, "; ".join(problems), code, elapsed, peak / 1048576,
                   compress, keep / (slot.name + slot.source.suffix), stdout[-2000:], stderr[-4000:]))
            print("FAIL %s (%s): %s" % (slot.name, slot.detail, "; ".join(problems)), flush=True)
        slot.damaged = None
        slot.clear()

    try:
        while next_j < args.count or running:
            while free and next_j < args.count:
                slot = free.pop()
                j = next_j
                next_j += 1
                if not start(slot, j):
                    free.append(slot)
            if not running:
                continue
            pid, status, usage = os.wait4(-1, os.WNOHANG)
            if pid == 0:
                now = time.monotonic()
                for slot in running.values():
                    if not slot.killed and now - slot.started > args.time_limit:
                        slot.killed = True
                        try:
                            os.killpg(slot.process.pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                time.sleep(0.005)
                continue
            slot = running.pop(pid, None)
            if slot is None:
                continue
            finish(slot, status, usage)
            free.append(slot)
            if counts["runs"] - reported >= 500:
                reported = counts["runs"]
                print("sweep: %d/%d runs, %.0f s" % (counts["runs"], args.count, time.monotonic() - started),
                      flush=True)
    finally:
        for slot in running.values():
            try:
                os.killpg(slot.process.pid, signal.SIGKILL)
                slot.process.wait()
            except (ProcessLookupError, ChildProcessError):
                pass
        shutil.rmtree(work, ignore_errors=True)

    print("sweep: exit statuses: %s" % ", ".join("%d: %d" % (code, statuses[code]) for code in sorted(statuses)))
    if counts["runs"]:
        print("sweep: slowest run %.1f s (%s), largest peak memory %.0f MiB (%s)"
              % (slowest[0], slowest[1], largest[0] / 1048576, largest[1]))
    if out_of_memory_messages:
        print("sweep: note: %d runs reported running out of memory" % out_of_memory_messages)
    print("sweep: %d files, %.0f s%s" % (len(files), time.monotonic() - started,
                                          ", %d failing mutations kept in %s" % (kept, keep) if kept else ""))
    print("sweep: %d runs, %d crashes, %d over %s, %d over %s, %d changed inputs, %d leftovers"
          % (counts["runs"], counts["crashes"], counts["timeouts"], time_text, counts["memory"], memory_text,
             counts["changed"], counts["leftovers"]))
    failed = any(counts[k] for k in ("crashes", "timeouts", "memory", "changed", "leftovers"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
