#!/usr/bin/env python3
"""Sets the settings Audacity applies an LV2 effect with next (its "current settings", as its
dialog leaves them), in pluginsettings.cfg, while Audacity is not running. Audacity 3.2.4 ignores
effect parameters given through its scripting pipe, but applies a scripted effect with these.

    audacity-settings.py PLUGINSETTINGS.CFG "EFFECT NAME" [PORT_NAME=VALUE ...]

Ports are named as Audacity names them (spaces as underscores: Noise_Enabled); the rest are the
effect's defaults. The effect must have been applied once, so that its section exists.
"""
import base64
import re
import sys

path, effect, *settings = sys.argv[1:]
text = open(path, encoding="utf-8").read()


def section(name):
    """The text of the section with this header, and where its body starts and ends."""
    header = f"[{name}]\n"
    start = text.index(header) + len(header)
    end = text.find("\n[", start - 1)
    return start, (len(text) if end < 0 else end + 1)


plugin = None
for match in re.finditer(r"^\[pluginsettings/base64\\:([^\]/]+)\]$", text, re.M):
    encoded = match.group(1).replace("\\=", "=")
    if base64.b64decode(encoded).decode(errors="replace").endswith("_" + effect):
        plugin = match.group(0)[1:-1]
if plugin is None:
    sys.exit(f"no settings for the effect {effect!r} in {path}")

start, end = section(plugin + "/private/FactoryDefaults")
defaults = re.search(r"^Parameters=(.*)$", text[start:end], re.M).group(1)
values = dict(re.findall(r'(\S+?)="([^"]*)"', defaults))
for setting in settings:
    name, value = setting.split("=", 1)
    if name not in values:
        sys.exit(f"the effect {effect!r} has no port {name!r}: {sorted(values)}")
    values[name] = value
line = "Parameters=" + " ".join(f'{k}="{v}"' for k, v in sorted(values.items()))

start, end = section(plugin + "/private/CurrentSettings")
body = re.sub(r"^Parameters=.*$", lambda _: line, text[start:end], count=1, flags=re.M)
text = text[:start] + body + text[end:]
open(path, "w", encoding="utf-8").write(text)
