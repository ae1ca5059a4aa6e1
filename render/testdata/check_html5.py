"""Reads an HTML page with a real HTML5 parser that stops at the first parse
error, and checks what the page is made of: its title, its one heading, the
callers' table with its column headers, and the one <pre> the list's art
stands in, all in its main landmark."""
import sys

import html5lib

with open(sys.argv[1], "rb") as page:
    document = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)
assert document.find("head/title") is not None, "no title"
assert len(document.findall("body/main/h1")) == 1, "not one heading"
assert len(document.findall("body/main/div/table/thead/tr/th")) == 3, "not three column headers"
assert len(document.findall("body/main/pre")) == 1, "not one <pre>"
print(sys.argv[1] + ": valid HTML5")
