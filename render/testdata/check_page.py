"""The web page as a visitor sees it, in headless Chromium.

    check_page.py TALLYVIEW LIST

Makes the page from LIST with TALLYVIEW, then:
- on a phone's 390 px the page is no wider than the screen, the callers are
  a table (the art hidden), every cell shows its text whole at 12 px or
  more;
- at 1024 px the art is shown, the table hidden, and in screenshots at 1x
  and 2x, in each of the usual monospace fonts, the box's left edge is one unbroken line from its top corner to
  its bottom corner, and beside it every pixel row shows the box's grey:
  no stripe between rows.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

GREY = (0xAA, 0xAA, 0xAA)


# Monospace fonts a Linux visitor's browser commonly draws the art in: the
# metric twin of Courier New, and the usual default.
FONTS = ("Liberation Mono", "DejaVu Sans Mono")


def installed(font):
    found = subprocess.run(["fc-list", font], capture_output=True, text=True).stdout
    return bool(found.strip())


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    if os.environ.get("CI") == "true":
        sys.exit("no chromium: scripts/deps.sh installs it")
    print("SKIP: no chromium here (scripts/deps.sh installs it)")
    sys.exit(77)


def run_browser(browser, *arguments):
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--allow-file-access-from-files", "--virtual-time-budget=5000", *arguments]
    return subprocess.run(command, capture_output=True, timeout=60, check=True).stdout.decode()


def measured(browser, directory, width):
    """What a script beside the page finds in it, shown in a frame `width` wide."""
    harness = os.path.join(directory, f"harness{width}.html")
    with open(harness, "w") as f:
        f.write(f"""<!DOCTYPE html><html><body style="margin:0">
<iframe id="page" src="page.html" style="width:{width}px;height:900px;border:0"></iframe>
<script>
document.getElementById("page").onload = () => {{
  const d = document.getElementById("page").contentDocument;
  const cells = [...d.querySelectorAll("table.callers td")];
  const shown = e => getComputedStyle(e).display !== "none";
  document.body.dataset.result = JSON.stringify({{
    width: d.documentElement.scrollWidth,
    table: shown(d.querySelector("table.callers")),
    art: shown(d.querySelector("pre.bulletin")),
    cells: cells.length,
    smallest: Math.min(...cells.map(c => parseFloat(getComputedStyle(c).fontSize))),
    cut: cells.filter(c => c.scrollWidth > c.clientWidth).length,
  }});
}};
</script></body></html>""")
    dom = run_browser(browser, "--dump-dom", "file://" + harness)
    found = re.search(r'data-result="([^"]*)"', dom)
    assert found, "the page was not measured: " + dom[-500:]
    return json.loads(found.group(1).replace("&quot;", '"'))


def pixels(path):
    """The RGB rows of an 8-bit, non-interlaced PNG (what Chromium writes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            assert depth == 8 and colour in (2, 6) and interlace == 0, "an unusual PNG"
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(row[x * step:x * step + 3]) for x in range(width)])
        previous = row
    return rows


def bright(pixel):
    """A pixel of a white line, however a font smooths it over the grey."""
    return min(pixel) > 200


def longest_run(rows, x, wanted):
    """The longest unbroken run of pixels that are `wanted` down column x:
    (length, top)."""
    best, top, length = (0, 0), 0, 0
    for y, row in enumerate(rows):
        if wanted(row[x]):
            length += 1
            if length > best[0]:
                best = (length, y - length + 1)
        else:
            length = 0
    return best


def check_the_box(path, scale, box_rows):
    rows = pixels(path)
    # The art: the black screen the list is drawn on, the page around it left out.
    black = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p == (0, 0, 0)]
    left, right = min(x for x, _ in black), max(x for x, _ in black)
    upper, lower = min(y for _, y in black), max(y for _, y in black)
    rows = [row[left:right + 1] for row in rows[upper:lower + 1]]
    # The box's left edge: the longest white line in the art's left third.
    length, top, edge = max(longest_run(rows, x, bright) + (x,) for x in range(len(rows[0]) // 3))
    line = 13 * scale  # Chromium's monospace size at line-height 1
    assert length >= (box_rows - 1) * line, (
        f"{path}: the box's edge breaks: {length} px unbroken, {(box_rows - 1) * line} wanted")
    # Beside it, every pixel row of the box shows its grey somewhere: a
    # stripe between two rows would cross it whole.
    beside = range(edge + 2 * scale, edge + 12 * scale)
    striped = [y for y in range(top + line, top + length - line)
               if not any(rows[y][x] == GREY for x in beside)]
    assert not striped, f"{path}: stripes across the box at y={striped[:5]}"
    print(f"{path}: the edge unbroken for {length} px, no stripe beside it")


def main():
    tallyview, listing = sys.argv[1], sys.argv[2]
    browser = chromium()
    with tempfile.TemporaryDirectory() as directory:
        page = os.path.join(directory, "page.html")
        subprocess.run([tallyview, "--format", "html", "-o", page, listing], check=True)
        with open(listing, "rb") as f:
            box_rows = sum(1 for line in f.read().split(b"\r\n") if b"|15|23 " in line)

        phone = measured(browser, directory, 390)
        assert phone["width"] <= 390, f"390 px wide screen, a page {phone['width']} px wide"
        assert phone["table"] and not phone["art"], f"not the table alone on a phone: {phone}"
        assert phone["cells"] > 0 and phone["smallest"] >= 12, f"small or no cells: {phone}"
        assert phone["cut"] == 0, f"cells whose text does not show whole: {phone}"
        desk = measured(browser, directory, 1024)
        assert desk["art"] and not desk["table"], f"not the art alone at 1024 px: {desk}"
        print(f"390 px: {phone}; 1024 px: {desk}")

        # The art in each monospace font a visitor's machine may pick for it.
        with open(page, encoding="utf-8") as f:
            html = f.read()
        fonts = [font for font in FONTS if installed(font)]
        if len(fonts) < len(FONTS) and os.environ.get("CI") == "true":
            sys.exit(f"fonts missing: {set(FONTS) - set(fonts)} (scripts/deps.sh installs them)")
        for font in fonts:
            variant = os.path.join(directory, font.replace(" ", "") + ".html")
            with open(variant, "w", encoding="utf-8") as f:
                f.write(re.sub(r"(pre\.bulletin \{[^}]*font-family: )[^;]*", r'\1"' + font + '"',
                               html, count=1))
            for scale in (1, 2):
                shot = variant[:-5] + f"-{scale}x.png"
                run_browser(browser, f"--force-device-scale-factor={scale}",
                            "--window-size=1024,600", "--screenshot=" + shot, "file://" + variant)
                check_the_box(shot, scale, box_rows)


main()
