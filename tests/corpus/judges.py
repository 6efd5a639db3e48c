"""Independent judges of presentations the suites write: Apache POI for structure, LibreOffice and
pdftoppm for rendering, and a structural-similarity measure for comparing rendered pages."""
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
