#!/usr/bin/env python3
"""Redraws the interface's named images (buttons, badges, animation frames, backgrounds) into Resources/. Run from
the repository root. Each module of scripts/interface_images/ draws one family of images."""
import importlib
import pathlib
import sys

scripts = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(scripts))
resources = scripts.parent / "Resources"
for module_path in sorted((scripts / "interface_images").glob("*.py")):
    if module_path.stem in ("__init__", "raster"):
        continue
    importlib.import_module(f"interface_images.{module_path.stem}").draw(resources)
