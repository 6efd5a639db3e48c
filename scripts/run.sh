#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the sample presentation.
# Until the presentation engine lands, the main job is the compound-file round trip: the sample
# is read with our reader, rewritten with our writer, and every stream is compared.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

input=${1:-examples/sample.ppt}
mkdir -p out
output="out/$(basename "${input%.*}") (copy).${input##*.}"
tool=build/tools/cfbtool

"$tool" ls "$input"
"$tool" copy "$input" "$output"
echo "wrote $output"
# The comparison uses an independent reader.
/usr/bin/python3 - "$input" "$output" <<'PY'
import sys, olefile
with olefile.OleFileIO(sys.argv[1]) as a, olefile.OleFileIO(sys.argv[2]) as b:
    names = a.listdir()
    assert names == b.listdir(), "element lists differ"
    for name in names:
        assert a.openstream(name).read() == b.openstream(name).read(), "stream %s differs" % name
    assert a.root.clsid == b.root.clsid, "class identifiers differ"
    print("olefile: all %d streams and the class identifier are identical" % len(names))
PY
