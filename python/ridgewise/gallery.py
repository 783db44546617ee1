"""The SQLite gallery of enrolled templates and 1:N identification."""

from __future__ import annotations

import os
from typing import List, NamedTuple, Union

from . import _core


class Candidate(NamedTuple):
    """One line of an identification, best first."""

    id: str
    score: int
    verified: bool


class Entry(NamedTuple):
    """One enrolled template as :meth:`Gallery.list` shows it."""

    id: str
    count: int
    width: int
    height: int


class Gallery:
    """The gallery file at ``path``, shared with ``ridgewise-cli --db``.

    Each call opens the file for itself, as each command-line call does:
    :meth:`enroll` makes a missing gallery, the other calls raise
    :class:`ridgewise.GalleryError` for it. A Gallery is only its path, so it
    pickles and crosses to other processes freely.
    """

    def __init__(self, path: Union[str, "os.PathLike[str]"]):
        self.path = os.fspath(path)

    def __repr__(self) -> str:
        return f"Gallery({self.path!r})"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Gallery) and other.path == self.path

    def __hash__(self) -> int:
        return hash(self.path)

    def enroll(self, id: str, print_, replace: bool = False) -> bool:
        """Stores the template of ``print_`` (Template, path or uint8 array)
        under ``id``; True when it replaced an earlier one. An id already
        enrolled is refused unless ``replace``."""
        from . import as_template

        return _core.gallery_enroll(self.path, id, as_template(print_), replace)

    def get(self, id: str) -> _core.Template:
        """The template enrolled under ``id``."""
        return _core.gallery_find(self.path, id)

    def remove(self, id: str) -> None:
        """Removes the template enrolled under ``id``."""
        _core.gallery_remove(self.path, id)

    def list(self) -> List[Entry]:
        """Every enrolled template, in byte order of the ids."""
        return [Entry(*row) for row in _core.gallery_list(self.path)]

    def __len__(self) -> int:
        return len(self.list())

    def identify(self, print_, top: int = 10) -> List[Candidate]:
        """The ``top`` best-scoring enrolled templates for ``print_`` (0: all),
        best first, equal scores in byte order of the ids: the candidates of
        ``ridgewise-cli identify``."""
        from . import as_template, is_verified

        if top < 0:
            raise ValueError("top must be 0 (all) or more")
        _, best = _core.gallery_identify(self.path, as_template(print_), top)
        return [Candidate(id, score, is_verified(score)) for id, score in best]
