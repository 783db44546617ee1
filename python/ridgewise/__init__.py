"""Ridgewise fingerprint extraction, matching, galleries and evaluation.

    >>> import ridgewise
    >>> minutiae, template = ridgewise.extract("samples/101_1.bmp")
    >>> ridgewise.match(template, ridgewise.extract("samples/101_2.bmp").template)
    9

Every failure is a :class:`ridgewise.Error` (or ``ValueError``/``TypeError`` for
arguments of the wrong kind) whose text is what ``ridgewise-cli`` prints.
Extraction, matching and gallery searches release the GIL, so threads scale.
"""

from __future__ import annotations

import os
from typing import NamedTuple, Union

import numpy as np

from . import _core
from ._core import (  # noqa: F401  (public names)
    ELASTIC_THRESHOLD,
    Error,
    ExtractionError,
    GalleryError,
    Template,
    TemplateError,
    VERIFICATION_THRESHOLD,
)
from .gallery import Candidate, Gallery  # noqa: F401

__version__: str = _core.__version__

__all__ = [
    "Candidate",
    "ELASTIC_THRESHOLD",
    "Error",
    "Extraction",
    "ExtractionError",
    "Gallery",
    "GalleryError",
    "MATCHERS",
    "Template",
    "TemplateError",
    "VERIFICATION_THRESHOLD",
    "extract",
    "is_verified",
    "load_template",
    "match",
    "__version__",
]

PathLike = Union[str, "os.PathLike[str]"]
Print = Union[Template, PathLike, np.ndarray]

MATCHERS = ("neighbour", "elastic")


class Extraction(NamedTuple):
    """What :func:`extract` finds in one print."""

    minutiae: np.ndarray
    """Structured array with fields x, y, edge_x, edge_y, direction (0..31, 0 up,
    clockwise), reliability, type (1 ridge ending, 0 bifurcation): the minutiae
    Enroll keeps, in the coordinates of ``ridgewise-cli extract`` (pixels of the
    stored rows: row 0 is the bottom row of the picture)."""
    template: Template


def extract(image: Union[PathLike, np.ndarray], dpi: int = 500) -> Extraction:
    """The minutiae and template of a print, exactly as Enroll builds them.

    ``image`` is a path to an image file (bitmap, PNG, TIFF, PGM) or a 2-D
    ``uint8`` array of grey pixels with row 0 at the top, dark ridges. The
    detector is made for 500 dpi; other resolutions are refused.
    Raises :class:`ExtractionError` with the command line's messages.
    """
    if dpi != 500:
        raise ValueError(f"the detector works on 500 dpi images, not {dpi} dpi")
    if isinstance(image, np.ndarray):
        if image.dtype != np.uint8 or image.ndim != 2:
            raise TypeError(f"the image must be a 2-D uint8 array, not {image.ndim}-D {image.dtype}")
        if image.size == 0:
            raise ValueError("the image has no pixels")
        return Extraction(*_core.extract_array(np.ascontiguousarray(image)))
    return Extraction(*_core.extract_file(os.fspath(image)))


def load_template(path: PathLike) -> Template:
    """A template file, an ISO/IEC 19794-2 or ANSI INCITS 378 minutiae record
    (its first view), or the template of an image file, told apart by the
    file's first bytes."""
    path = os.fspath(path)
    if _core.is_template_file(path):
        return _core.read_template_file(path)
    return extract(path).template


def as_template(print_: Print) -> Template:
    """``print_`` itself when a Template, else its template (see :func:`load_template`)."""
    if isinstance(print_, Template):
        return print_
    if isinstance(print_, np.ndarray):
        return extract(print_).template
    if isinstance(print_, (str, os.PathLike)):
        return load_template(print_)
    raise TypeError(f"expected a Template, a path or a uint8 array, not {type(print_).__name__}")


def match(enrolled: Print, tested: Print, matcher: str = "neighbour") -> Union[int, float]:
    """The score of ``tested`` matched against ``enrolled``.

    ``matcher="neighbour"`` (the default): the program's own matcher, an int as
    ``ridgewise-cli verify ENROLLED TESTED`` reports it; at least
    ``VERIFICATION_THRESHOLD`` verifies. ``matcher="elastic"``: the elastic
    matcher's calibrated float score, -10 log10 of the false-match rate (20 is
    one false match in 100, 40 one in 10,000), as Verify with the elastic
    matcher computes it; ``is_verified(score, "elastic")`` decides as Verify.
    """
    if matcher not in MATCHERS:
        raise ValueError(f"unknown matcher {matcher!r}; one of {', '.join(MATCHERS)}")
    call = _core.match_neighbour if matcher == "neighbour" else _core.match_elastic
    return call(as_template(enrolled), as_template(tested))


def is_verified(score: float, matcher: str = "neighbour") -> bool:
    """Whether a score of ``matcher`` verifies a print: ``VERIFICATION_THRESHOLD``
    for the neighbour matcher, ``ELASTIC_THRESHOLD`` (one false match in
    10,000) for the elastic one, as Verify decides."""
    if matcher not in MATCHERS:
        raise ValueError(f"unknown matcher {matcher!r}; one of {', '.join(MATCHERS)}")
    return score >= (VERIFICATION_THRESHOLD if matcher == "neighbour" else ELASTIC_THRESHOLD)
