"""Independent judges of presentations the suites write: Apache POI for structure, LibreOffice and
pdftoppm for rendering, LibreOffice through UNO for the slides of any format it reads, and a
structural-similarity measure for comparing rendered pages."""
import os
import pathlib
import subprocess

POI_CHECK = r"""
import java.io.FileInputStream;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.apache.poi.hslf.usermodel.*;

// Prints, per file: slides, picture shapes on slides and masters, and a digest of the sorted
// digests of the pictures those shapes show.
public class PoiCheck {
    static void collect(List<HSLFShape> shapes, List<String> pictures) throws Exception {
        for (HSLFShape shape : shapes) {
            if (shape instanceof HSLFGroupShape) {
                collect(((HSLFGroupShape) shape).getShapes(), pictures);
            } else if (shape instanceof HSLFPictureShape) {
                HSLFPictureData data = ((HSLFPictureShape) shape).getPictureData();
                pictures.add(data == null ? "none" : hex(MessageDigest.getInstance("MD5").digest(data.getData())));
            }
        }
    }
    static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) text.append(String.format("%02x", b));
        return text.toString();
    }
    public static void main(String[] args) throws Exception {
        for (String path : args) {
            try (FileInputStream in = new FileInputStream(path); HSLFSlideShow show = new HSLFSlideShow(in)) {
                List<String> pictures = new ArrayList<>();
                for (HSLFSlide slide : show.getSlides()) collect(slide.getShapes(), pictures);
                for (HSLFSlideMaster master : show.getSlideMasters()) collect(master.getShapes(), pictures);
                Collections.sort(pictures);
                String digest = hex(MessageDigest.getInstance("MD5").digest(String.join(",", pictures).getBytes("UTF-8")));
                System.out.println(path + "\t" + show.getSlides().size() + "\t" + pictures.size() + "\t" + digest
                                   + "\t" + show.getPictureData().size());
            } catch (Throwable error) {
                System.out.println(path + "\tERROR\t" + error.toString().replace('\n', ' '));
            }
        }
    }
}
"""


def build_poi_check(work):
    jars = [j for j in ("/usr/share/java/poi.jar", "/usr/share/java/poi-scratchpad.jar") if os.path.exists(j)]
    deps = [str(p) for p in pathlib.Path("/usr/share/java").glob("*.jar")
            if p.name.startswith(("commons-", "log4j", "SparseBitSet"))]
    classpath = ":".join(jars + deps)
    source = pathlib.Path(work, "PoiCheck.java")
    source.write_text(POI_CHECK)
    subprocess.run(["javac", "-cp", classpath, "-d", work, str(source)], check=True, capture_output=True)
    return classpath + ":" + work


def poi_view(classpath, paths):
    """path -> (slides, picture shapes, digest of the pictures shown, picture records), or None
    when POI cannot read the file."""
    result = subprocess.run(["java", "-cp", classpath, "PoiCheck", *paths], capture_output=True, text=True,
                            timeout=900)
    view = {}
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        view[fields[0]] = None if fields[1] == "ERROR" else (int(fields[1]), int(fields[2]), fields[3], int(fields[4]))
    return view


def render(paths, outdir, work):
    """PDF of every file through LibreOffice, in one process for the whole list."""
    os.makedirs(outdir, exist_ok=True)
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                    "--outdir", outdir, *paths], capture_output=True, timeout=2400)


def pages(pdf, prefix, width=None, height=None, dpi="40"):
    """PPM pages of a PDF, scaled to width x height when given; None when there is no PDF."""
    if not os.path.exists(pdf):
        return None
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    size = ["-scale-to-x", str(width), "-scale-to-y", str(height)] if width else ["-r", dpi]
    subprocess.run(["pdftoppm", *size, pdf, prefix], check=True, capture_output=True, timeout=600)
    return sorted(pathlib.Path(prefix).parent.glob(pathlib.Path(prefix).name + "*.ppm"))


def command_line(template, source, target):
    """The words of a command line given as one text in which {input} and {output} stand for the
    file to compress and the file to write (the .pptx suites take the program under test so)."""
    import shlex
    return [word.replace("{input}", str(source)).replace("{output}", str(target)) for word in shlex.split(template)]


def display_size(pdf, display):
    """The size at which a display of display = (width, height) pixels shows the pages of the PDF:
    its first page fitted into the display with its own aspect, as the levels fit a slide (a wide
    slide fills the width, a tall one the height). None when there is no PDF."""
    if not os.path.exists(pdf):
        return None
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=120).stdout
    sizes = [line.split()[2:5] for line in info.splitlines() if line.startswith("Page size:")]
    width, height = display
    if not sizes or sizes[0][1] != "x":
        return display
    page_width, page_height = float(sizes[0][0]), float(sizes[0][2])
    if page_width <= 0 or page_height <= 0:
        return display
    if width / height > page_width / page_height:
        return round(height * page_width / page_height), height
    return width, round(width * page_height / page_width)


def compare_renderings(pdf_a, pdf_b, prefix_a, prefix_b, width, height):
    """The pages of two PDFs rendered at width x height (see pages) and their similarity page by
    page: (pages of a, pages of b, [(mean, low) of each page]); the scores are None when either PDF
    is missing or the page counts differ."""
    a = pages(pdf_a, prefix_a, width, height)
    b = pages(pdf_b, prefix_b, width, height)
    if a is None or b is None or len(a) != len(b):
        return a, b, None
    return a, b, [similarity(x, y) for x, y in zip(a, b)]


def lowest_scores(scores):
    """The lowest mean and the lowest low of the (mean, low) similarities of a deck's pages."""
    return min(m for m, _ in scores), min(l for _, l in scores)


def read_ppm(path):
    data = pathlib.Path(path).read_bytes()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][-width * height * 3:]


def mean_difference(a, b):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        return 255.0
    return sum(abs(x - y) for x, y in zip(pa, pb)) / max(1, len(pa))


def similarity(a, b, shift=0):
    """Structural similarity of two rendered pages: (mean, low), where low is the 1st percentile of
    the per-window values, so that one wrong or missing picture shows even when the rest of the page
    is right. Luma is averaged over 2 x 2 blocks first: differences finer than that (JPEG noise,
    film grain, a half-pixel resampling offset) are not what a person sees at display size, while a
    shifted crop, a stretched or a missing picture is. Windows are 8 x 8 with the usual constants
    for 8-bit images; 1.0 means identical.

    shift: b may be offset by up to this many pixels in each direction; each window takes its best
    offset. For a page drawn from a different source of the same picture (an embedded object's
    preview instead of the object itself), whose thin lines land a pixel apart; a missing or
    different picture still scores low under every offset."""
    import numpy as np
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        return 0.0, 0.0

    def luma(pixels, w, h):
        rgb = np.frombuffer(pixels, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)
        return rgb[..., 0] * 0.299 + rgb[..., 1] * 0.587 + rgb[..., 2] * 0.114

    def blocks(y):
        h, w = y.shape
        h2, w2 = (h // 2) * 2, (w // 2) * 2
        return y[:h2, :w2].reshape(h2 // 2, 2, w2 // 2, 2).mean(axis=(1, 3))

    def index(x, y):
        h, w = (x.shape[0] // 8) * 8, (x.shape[1] // 8) * 8
        x, y = x[:h, :w].reshape(h // 8, 8, w // 8, 8), y[:h, :w].reshape(h // 8, 8, w // 8, 8)
        mx, my = x.mean(axis=(1, 3)), y.mean(axis=(1, 3))
        vx, vy = x.var(axis=(1, 3)), y.var(axis=(1, 3))
        cov = ((x - mx[:, None, :, None]) * (y - my[:, None, :, None])).mean(axis=(1, 3))
        c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
        return ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx ** 2 + my ** 2 + c1) * (vx + vy + c2))

    x, y = luma(pa, wa, ha), luma(pb, wb, hb)
    best = None
    for dy in range(-shift, shift + 1):
        for dx in range(-shift, shift + 1):
            moved = np.roll(np.roll(y, dy, axis=0), dx, axis=1)
            scores = index(blocks(x), blocks(moved))
            best = scores if best is None else np.maximum(best, scores)
    return float(best.mean()), float(np.percentile(best, 1))


def picture_records(path):
    """The records of a presentation's Pictures stream, in stream order, as (type, data) with data
    the bytes after the record's header and identifiers: what a JPEG or PNG decoder reads."""
    import olefile
    with olefile.OleFileIO(path) as ole:
        if not ole.exists("Pictures"):
            return []
        data = ole.openstream("Pictures").read()
    records = []
    at = 0
    while at + 8 <= len(data):
        version_instance = int.from_bytes(data[at:at + 2], "little")
        kind = int.from_bytes(data[at + 2:at + 4], "little")
        length = int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + length]
        # A bitmap record holds one identifier (two when the instance's low bit differs from the
        # type's base instance) and a tag byte before the picture.
        base = {0xF01D: 0x46A, 0xF01E: 0x6E0, 0xF01F: 0x7A8, 0xF029: 0x6E4, 0xF02A: 0x6E2}.get(kind)
        if base is not None:
            skip = 16 + (16 if ((version_instance >> 4) ^ base) == 1 else 0) + 1
            body = body[skip:]
        records.append((kind, body))
        at += 8 + length
    return records


def jpeg_luma(data, work):
    """The luma plane of a JPEG, decoded by djpeg (libjpeg-turbo's own tool), as a float array."""
    import numpy as np
    source = os.path.join(work, "picture.jpg")
    pathlib.Path(source).write_bytes(data)
    ppm = subprocess.run(["djpeg", "-pnm", source], capture_output=True, check=True, timeout=120).stdout
    parts = ppm.split(maxsplit=4)
    kind, width, height = parts[0], int(parts[1]), int(parts[2])
    channels = 3 if kind == b"P6" else 1
    # The samples are the file's last bytes (the first of them may look like white space).
    pixels = np.frombuffer(ppm[len(ppm) - width * height * channels:], dtype=np.uint8).reshape(height, width, channels)
    pixels = pixels.astype(np.float64)
    if channels == 1:
        return pixels[..., 0]
    return pixels[..., 0] * 0.299 + pixels[..., 1] * 0.587 + pixels[..., 2] * 0.114


def picture_similarity(a, b):
    """Mean structural similarity of two luma planes over 8 x 8 windows (0 when the sizes differ)."""
    import numpy as np
    if a.shape != b.shape:
        return 0.0
    h, w = (a.shape[0] // 8) * 8, (a.shape[1] // 8) * 8
    if h == 0 or w == 0:
        return float(np.array_equal(a, b))
    x, y = a[:h, :w].reshape(h // 8, 8, w // 8, 8), b[:h, :w].reshape(h // 8, 8, w // 8, 8)
    mx, my = x.mean(axis=(1, 3)), y.mean(axis=(1, 3))
    vx, vy = x.var(axis=(1, 3)), y.var(axis=(1, 3))
    cov = ((x - mx[:, None, :, None]) * (y - my[:, None, :, None])).mean(axis=(1, 3))
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    return float((((2 * mx * my + c1) * (2 * cov + c2)) / ((mx ** 2 + my ** 2 + c1) * (vx + vy + c2))).mean())


def compare_with_other_runs(compress, deck, output, work, extra=()):
    """Runs the deck again on one picture thread and with every JPEG decoded at full size. Returns
    (problems, similarities): the one-thread output must be the same bytes, and every picture of
    the full-size output must be the same bytes or a JPEG with a structural similarity of at least
    MIN_PICTURE_SIMILARITY to this output's. `extra` options (the look guard) go to both runs;
    with them only the one-thread run is made, as the guard may judge a picture decoded at full size
    differently (another quality, or the original kept)."""
    problems, similarities = [], []
    name = pathlib.Path(deck).name
    one = os.path.join(work, "one-thread-" + name)
    full = os.path.join(work, "full-size-" + name)
    runs = [(["--picture-threads", "1"], one)] + ([] if extra else [(["--full-size-decode"], full)])
    for option, target in runs:
        run = subprocess.run([compress, *extra, *option, "--overwrite", "-o", target, str(deck)], capture_output=True,
                             text=True, timeout=600)
        if run.returncode != 0 or not os.path.exists(target):
            problems.append("%s %s: %s %s" % (name, " ".join(option), run.stdout.strip(), run.stderr.strip()))
            return problems, similarities
    if pathlib.Path(one).read_bytes() != pathlib.Path(output).read_bytes():
        problems.append("%s: the output of one picture thread differs from the parallel pass's" % name)
    if extra:
        os.remove(one)
        return problems, similarities
    ours, theirs = picture_records(output), picture_records(full)
    if len(ours) != len(theirs):
        problems.append("%s: %d pictures, %d at full size" % (name, len(ours), len(theirs)))
        return problems, similarities
    for index, ((kind, data), (full_kind, full_data)) in enumerate(zip(ours, theirs)):
        if data == full_data:
            continue
        if kind != 0xF01D or full_kind != 0xF01D:
            problems.append("%s: picture %d differs from the full-size path's and is not JPEG" % (name, index))
            continue
        score = picture_similarity(jpeg_luma(data, work), jpeg_luma(full_data, work))
        similarities.append(score)
        if score < MIN_PICTURE_SIMILARITY:
            problems.append("%s: picture %d has similarity %.4f to the full-size path's" % (name, index, score))
    for path in (one, full):
        os.remove(path)
    return problems, similarities


def similarity_figures(similarities):
    """min / median of the per-picture similarities, as text."""
    if not similarities:
        return "every picture the same bytes as the full-size path's"
    ordered = sorted(similarities)
    return ("%d pictures not the same bytes as the full-size path's (decoded at a reduced scale, or with the colour "
            "samples repeated), structural similarity to it min %.4f median %.4f") % (
        len(ordered), ordered[0], ordered[len(ordered) // 2])


MIN_PICTURE_SIMILARITY = 0.99


class LibreOffice:
    """A headless LibreOffice of the suite's own, driven through UNO (python3-uno) over a named
    pipe: started once when the block begins, with a private profile in a temporary folder, and
    stopped when the block ends, however it ends (its whole process group is killed when it does
    not quit by itself). Only Debian's /usr/bin/python3 has the uno module.

        with LibreOffice() as office:
            office.slide_count(path)"""

    def __init__(self, start_timeout=120):
        self.start_timeout = start_timeout
        self.process = None
        self.desktop = None
        self.folder = None
        self.handlers = {}
        self.signalled = None

    def __enter__(self):
        import signal
        import tempfile
        import time
        import uno
        # A signal (ctest's timeout, a hang-up) kills LibreOffice at once and ends the suite. The
        # exit it raises may surface inside a UNO call, which turns it into a UNO exception: the
        # calls below raise it again when they see one.
        for number in (signal.SIGTERM, signal.SIGHUP):
            self.handlers[number] = signal.signal(number, self._stop)
        self.folder = tempfile.TemporaryDirectory(prefix="trelvane-uno-")
        pipe = "trelvane-" + os.path.basename(self.folder.name)
        profile = pathlib.Path(self.folder.name, "profile").as_uri()
        self.process = subprocess.Popen(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--invisible", "--nologo", "--norestore",
             "--nodefault", "--nolockcheck", "--accept=pipe,name=%s;urp;" % pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            deadline = time.monotonic() + self.start_timeout
            while True:
                try:
                    context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                    break
                except Exception:  # com.sun.star.connection.NoConnectException until it listens
                    if self.signalled is not None:
                        raise SystemExit(128 + self.signalled) from None
                    if self.process.poll() is not None or time.monotonic() > deadline:
                        raise RuntimeError("LibreOffice did not answer on its pipe (exit status %s)"
                                           % self.process.poll())
                    time.sleep(0.2)
            self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def slide_count(self, path):
        """The number of slides LibreOffice finds in the presentation at path, or None when it
        cannot open it (read only, hidden, macros never run)."""
        from com.sun.star.beans import PropertyValue

        def property_value(name, value):
            prop = PropertyValue()
            prop.Name, prop.Value = name, value
            return prop

        arguments = (property_value("Hidden", True), property_value("ReadOnly", True),
                     property_value("MacroExecutionMode", 0))
        try:
            document = self.desktop.loadComponentFromURL(pathlib.Path(path).absolute().as_uri(), "_blank", 0,
                                                         arguments)
            if document is None or not hasattr(document, "getDrawPages"):
                if document is not None:
                    document.close(True)
                count = None
            else:
                try:
                    count = document.getDrawPages().getCount()
                finally:
                    document.close(True)
        except Exception:  # com.sun.star.io.IOException, IllegalArgumentException: not readable
            count = None
        if self.signalled is not None:
            raise SystemExit(128 + self.signalled)
        return count

    def _stop(self, received, _frame):
        self.signalled = received
        if self.process is not None:
            self._kill()
        raise SystemExit(128 + received)

    def _kill(self):
        import signal
        try:
            os.killpg(self.process.pid, signal.SIGKILL)  # its own group: what it started, nothing else
        except ProcessLookupError:
            pass

    def __exit__(self, *_):
        import signal
        if self.desktop is not None and self.signalled is None:
            try:
                self.desktop.terminate()
            except Exception:  # the bridge goes away while it quits
                pass
        self.desktop = None
        if self.process is not None:
            try:
                self.process.wait(timeout=60 if self.signalled is None else 0)
            except subprocess.TimeoutExpired:
                pass
            self._kill()
            self.process.wait()
            self.process = None
        if self.folder is not None:
            self.folder.cleanup()
            self.folder = None
        for number, handler in self.handlers.items():
            signal.signal(number, handler)
        self.handlers = {}
        return False
