"""Checks JSON exports against the schema the package installs beside its
examples, and that each one's count is the number of its callers."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    validator.validate(document)
    assert document["count"] == len(document["callers"]), path + ": count is not the callers'"
    print(path + ": as the schema says")
