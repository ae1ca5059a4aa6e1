"""The web page as visitors see it and hear it, in headless Chromium.

    check_page.py TALLYVIEW CONFIG LIST EMPTY_LIST

Makes the pages of LIST and of EMPTY_LIST (a list with no caller) with
TALLYVIEW, the board's names from CONFIG, and drives Chromium through its DevTools protocol on a pipe:
- at every width from 320 to 1920 px (phones upright and on their side,
  tablets, desktops), at device scales 1 and 2: nothing to scroll sideways;
  the art shown where it fits at 10 px a character or more (from 600 px),
  the callers' table where it does not, every cell's text whole and 12 px or
  more;
- the accessibility tree at 1366 and 390 px: a heading with the board's
  name, the callers as a table with its three column headers, the count,
  and no box character anywhere (the art is hidden from it);
- every text a reader must read (the heading, the count, the table) at a
  contrast of 4.5:1 or more against what is behind it, on the screen and
  printed; printed, the table dark on white and no art;
- the empty list says so in words, and shows no empty table;
- screenshots at 1024 px, 1x and 2x, in each of the usual monospace fonts:
  the box's left edge one unbroken line from corner to corner, and every
  pixel row beside it the box's grey (no stripe between rows).
"""
import base64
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
# (width, height): phones upright and on their side, tablets, laptops, desktops.
SCREENS = [(320, 568), (390, 844), (600, 960), (667, 375), (740, 360), (768, 1024),
           (1024, 768), (1366, 768), (1920, 1080)]
BOX = re.compile("[\u2500-\u257f]")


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


class Browser:
    """Headless Chromium, spoken to over --remote-debugging-pipe: one JSON
    message a NUL byte ends, each way."""

    def __init__(self, path, directory):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--remote-debugging-pipe", "--disable-gpu", "--hide-scrollbars",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--allow-file-access-from-files",
                 "--user-data-dir=" + os.path.join(directory, "profile")]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root otherwise

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.process = subprocess.Popen([path, *flags], preexec_fn=pipes, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer, self.next_id, self.session = b"", 0, None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 16)
            assert chunk, "Chromium went away"
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read()
            if reply.get("id") == self.next_id:
                assert "error" not in reply, f"{method}: {reply['error']}"
                return reply.get("result", {})

    def wait_for(self, event):
        while self.read().get("method") != event:
            pass

    def open(self, url, width, height, scale=1, media=""):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=width < 800)
        self.call("Emulation.setEmulatedMedia", media=media)
        self.call("Page.navigate", url=url)
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True)["result"]["value"]

    def close(self):
        # Asked to close, the browser ends its helper processes too, which a
        # kill would leave writing into the profile while it is removed.
        self.next_id += 1
        try:
            os.write(self.to_browser,
                     json.dumps({"id": self.next_id, "method": "Browser.close"}).encode() + b"\0")
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


# What a script finds in the page as laid out: its width, what is shown,
# the cells, and the contrast of every text to be read.
MEASURE = r"""(() => {
  const shown = e => e && getComputedStyle(e).display !== "none" &&
      e.getBoundingClientRect().width > 2 && e.getBoundingClientRect().height > 2;
  const rgb = c => (c.match(/[\d.]+/g) || []).map(Number);
  const luminance = c => {
    const [r, g, b] = rgb(c).slice(0, 3).map(v => v / 255)
        .map(v => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const behind = e => {
    for (; e; e = e.parentElement) {
      const c = getComputedStyle(e).backgroundColor;
      if (rgb(c).length === 3 || rgb(c)[3] > 0) return c;
    }
    return "rgb(255, 255, 255)";
  };
  const contrast = e => {
    const a = luminance(getComputedStyle(e).color), b = luminance(behind(e));
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  };
  const table = document.querySelector("div.callers");
  const cells = [...document.querySelectorAll("table.callers td, table.callers th")];
  const read = [document.querySelector("h1"), document.querySelector("p.summary"),
                ...(shown(table) ? cells : [])];
  const art = document.querySelector("pre.bulletin");
  return {
    width: document.documentElement.scrollWidth,
    art: shown(art),
    artFont: parseFloat(getComputedStyle(art).fontSize),
    table: shown(table),
    cells: cells.length,
    smallest: Math.min(...cells.map(c => parseFloat(getComputedStyle(c).fontSize))),
    cut: cells.filter(c => c.scrollWidth > c.clientWidth + 1).length,
    lowestContrast: Math.min(...read.map(contrast)),
    summary: document.querySelector("p.summary").textContent,
  };
})()"""


def tree(browser):
    """The accessibility tree, as (role, name) for every node it exposes."""
    nodes = browser.call("Accessibility.getFullAXTree")["nodes"]
    return [(n.get("role", {}).get("value", ""), str(n.get("name", {}).get("value", "")))
            for n in nodes if not n.get("ignored")]


def pixels(png):
    """The RGB rows of an 8-bit, non-interlaced PNG (what Chromium writes)."""
    data = png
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


def longest_run(rows, x, wanted):
    """The longest unbroken run of pixels that are `wanted` down column x: (length, top)."""
    best, length = (0, 0), 0
    for y, row in enumerate(rows):
        if wanted(row[x]):
            length += 1
            if length > best[0]:
                best = (length, y - length + 1)
        else:
            length = 0
    return best


def check_the_box(name, png, box, scale, line):
    """The box's left edge unbroken in the art's rectangle `box` of the
    screenshot, every pixel row beside it its grey."""
    rows = pixels(png)
    left, top, right, bottom = (round(v * scale) for v in box)
    rows = [row[left:right] for row in rows[top:bottom]]
    bright = lambda p: min(p) > 200  # a white line, however a font smooths it
    length, start, edge = max(longest_run(rows, x, bright) + (x,) for x in range(len(rows[0]) // 3))
    line = round(line * scale)
    wanted = (box_rows - 1) * line
    assert length >= wanted, f"{name}: the box's edge breaks: {length} px unbroken, {wanted} wanted"
    beside = range(edge + 2 * scale, edge + 12 * scale)
    striped = [y for y in range(start + line, start + length - line)
               if not any(rows[y][x] == GREY for x in beside)]
    assert not striped, f"{name}: stripes across the box at y={striped[:5]}"
    print(f"{name}: the edge unbroken for {length} px, no stripe beside it")


def main():
    global box_rows
    tallyview, config, listing, empty = sys.argv[1:5]
    path = chromium()
    with tempfile.TemporaryDirectory() as directory:
        page, empty_page = (os.path.join(directory, n) for n in ("page.html", "empty.html"))
        for made, source in ((page, listing), (empty_page, empty)):
            subprocess.run([tallyview, "--format", "html", "--config", config, "-o", made, source],
                           check=True)
        with open(listing, "rb") as f:
            box_rows = sum(1 for line in f.read().split(b"\r\n") if b"|15|23 " in line)
        browser = Browser(path, directory)
        try:
            for width, height in SCREENS:
                for scale in (1, 2):
                    browser.open("file://" + page, width, height, scale)
                    m = browser.evaluate(MEASURE)
                    where = f"{width}x{height} at {scale}x"
                    print(f"{where}: scrollWidth {m['width']}, "
                          f"{'art at %.1f px' % m['artFont'] if m['art'] else 'the table'}, "
                          f"smallest cell {m['smallest']} px, lowest contrast {m['lowestContrast']:.1f}")
                    assert m["width"] <= width, f"{where}: a page {m['width']} px wide"
                    assert m["art"] != m["table"], f"{where}: not the art or the table alone: {m}"
                    assert m["art"] == (width >= 600), f"{where}: {m}"
                    if m["art"]:
                        assert m["artFont"] >= 10, f"{where}: the art at {m['artFont']} px"
                    else:
                        assert m["smallest"] >= 12 and m["cut"] == 0, f"{where}: {m}"
                    assert m["lowestContrast"] >= 4.5, f"{where}: a text at {m['lowestContrast']:.2f}:1"
            for width in (1366, 390):
                browser.open("file://" + page, width, 800)
                nodes = tree(browser)
                roles = [role for role, _ in nodes]
                headers = [name for role, name in nodes if role == "columnheader"]
                headings = [name for role, name in nodes if role == "heading"]
                print(f"{width} px, the accessibility tree's top: "
                      + "; ".join(f"{r} {n!r}" for r, n in nodes if r not in (
                          "StaticText", "InlineTextBox", "generic", "none", "cell", "row")
                      and n)[:600])
                assert "table" in roles, f"{width} px: no table in the accessibility tree"
                assert headers == ["Callers Name", "Calling From", "Baud Rate"], headers
                assert any("The Night Owl BBS" in h for h in headings), headings
                assert "main" in roles, f"{width} px: no main landmark"
                assert not [n for _, n in nodes if BOX.search(n)], f"{width} px: box characters read out"
                assert any(re.search(r"\d+ callers today", n) for _, n in nodes), "no count"
            browser.open("file://" + page, 1024, 768, media="print")
            printed = browser.evaluate(MEASURE)
            print(f"printed: {printed}")
            assert printed["table"] and not printed["art"], f"printed: {printed}"
            assert printed["lowestContrast"] >= 4.5, f"printed: {printed}"
            assert browser.evaluate("getComputedStyle(document.body).backgroundColor") == \
                "rgb(255, 255, 255)", "printed on black"
            for width in (390, 1366):
                browser.open("file://" + empty_page, width, 800)
                m = browser.evaluate(MEASURE)
                assert m["summary"].startswith("No callers yet today"), m["summary"]
                assert not m["table"], f"{width} px: an empty table shown"

            # The art in each monospace font a visitor's machine may pick for it.
            fonts = [font for font in FONTS if installed(font)]
            if len(fonts) < len(FONTS) and os.environ.get("CI") == "true":
                sys.exit(f"fonts missing: {set(FONTS) - set(fonts)} (scripts/deps.sh installs them)")
            with open(page, encoding="utf-8") as f:
                html = f.read()
            for font in fonts:
                variant = os.path.join(directory, font.replace(" ", "") + ".html")
                with open(variant, "w", encoding="utf-8") as f:
                    f.write(re.sub(r"(pre\.bulletin \{[^}]*font-family: )[^;]*", r'\1"' + font + '"',
                                   html, count=1))
                for scale in (1, 2):
                    browser.open("file://" + variant, 1024, 900, scale)
                    box = browser.evaluate("(() => { const r = document.querySelector("
                                           "'pre.bulletin').getBoundingClientRect();"
                                           " return [r.left, r.top, r.right, r.bottom]; })()")
                    line = browser.evaluate("parseFloat(getComputedStyle(document.querySelector("
                                            "'pre.bulletin')).fontSize)")
                    shot = browser.call("Page.captureScreenshot", format="png",
                                        captureBeyondViewport=True)
                    check_the_box(f"{font} at {scale}x", base64.b64decode(shot["data"]), box,
                                  scale, line)
        finally:
            browser.close()


main()
