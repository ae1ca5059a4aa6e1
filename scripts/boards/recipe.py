#!/usr/bin/env python3
"""Prints a recipe the README holds: the indented block under the line
`<!-- recipe: NAME -->`, without its indent, so a board script runs the
README's own text.
  recipe.py README.md NAME"""
import sys

readme, name = sys.argv[1], sys.argv[2]
text = open(readme, encoding="utf-8").read()
mark = f"<!-- recipe: {name} -->"
if mark not in text:
    sys.exit(f"no recipe '{name}' in {readme}")
lines = text[text.index(mark):].split("\n")[1:]
while lines and not lines[0].strip():
    lines.pop(0)
if not lines:
    sys.exit(f"the recipe '{name}' in {readme} is empty")
indent = len(lines[0]) - len(lines[0].lstrip())
block = []
for line in lines:
    if line.strip() and len(line) - len(line.lstrip()) < indent:
        break
    block.append(line[indent:])
print("\n".join(block).rstrip())
