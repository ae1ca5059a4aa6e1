"""Reads an HTML page with a real HTML5 parser that stops at the first parse
error, and checks that the page has the one <pre> the list stands in."""
import sys

import html5lib

with open(sys.argv[1], "rb") as page:
    document = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)
assert document.find("head/title") is not None, "no title"
assert len(document.findall("body/pre")) == 1, "not one <pre>"
print(sys.argv[1] + ": valid HTML5")
