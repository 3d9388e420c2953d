"""Drawings of the interface's named images. Each module but raster has a draw(resources_folder) function."""
