# Packaging and installation of the manual page; filled in by its owner.
