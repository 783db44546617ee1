"""python3 -m ridgewise.dask eval DIR | identify --shards A.db ... PRINT  (see --help)."""

from __future__ import annotations

import argparse
import json
import sys

from .. import Error
from . import close, connect, evaluate, identify

EXIT_OK, EXIT_NOT_IDENTIFIED, EXIT_ERROR = 0, 1, 2


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m ridgewise.dask",
        description="ridgewise-cli eval and identify spread over a Dask cluster. Workers must see the "
        "files under the same paths as this client.",
    )
    parser.add_argument(
        "--scheduler",
        default="local",
        help="scheduler address (tcp://HOST:8786), or local for worker processes on this machine (default)",
    )
    parser.add_argument("--workers", type=int, default=None, help="worker processes of a local cluster (default: cores)")
    commands = parser.add_subparsers(dest="command", required=True)
    ev = commands.add_parser("eval", help="the report of ridgewise-cli eval")
    ev.add_argument("dir", metavar="DIR", help="directory of prints named FINGER_IMPRESSION.ext")
    ev.add_argument("--impostors", choices=("first", "all"), default="first")
    ev.add_argument("--scores", help="write every comparison as tab-separated enrolled, tested, kind, score, status")
    ident = commands.add_parser("identify", help="the candidates of ridgewise-cli identify, over gallery shards")
    ident.add_argument("--shards", nargs="+", required=True, metavar="DB", help="gallery files")
    ident.add_argument("--top", type=int, default=10, help="how many of the best to list, 0 for all")
    # `--shards A.db B.db PRINT`: the list takes the print too; it is the last word.
    ident.add_argument("print_", metavar="PRINT", nargs="?", help="bitmap or template file to identify")
    for command in (ev, ident):  # also accepted after the subcommand
        command.add_argument("--scheduler", default=argparse.SUPPRESS, help=argparse.SUPPRESS)
        command.add_argument("--workers", type=int, default=argparse.SUPPRESS, help=argparse.SUPPRESS)
    return parser


def _eval(args, client) -> int:
    if args.scores:
        try:
            open(args.scores, "wb").close()  # before the run: a path that cannot be written costs nothing
        except OSError:
            print(f"Cannot write to {args.scores}", file=sys.stderr)
            return EXIT_ERROR
    result = evaluate(args.dir, client, args.impostors)
    if args.scores:
        with open(args.scores, "w", encoding="utf-8", newline="") as out:
            out.write(result.scores)
    print(result.text)
    sys.stderr.write(result.summary)
    return EXIT_OK


def _identify(args, client) -> int:
    result = identify(args.shards, args.print_, client, args.top)
    best = result.candidates[0] if result.candidates else None
    identified = best is not None and best.verified
    if identified:
        print(f'Identified as "{best.id}" (score {best.score}).', file=sys.stderr)
    else:
        print(f"Not identified among {result.enrolled} enrolled prints.", file=sys.stderr)
    print(
        json.dumps(
            {
                "db": args.shards,
                "probe": args.print_,
                "enrolled": result.enrolled,
                "identified": identified,
                "candidates": [c._asdict() for c in result.candidates],
            },
            separators=(",", ":"),
        )
    )
    return EXIT_OK if identified else EXIT_NOT_IDENTIFIED


def main(argv=None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.command == "identify" and args.print_ is None:
        if len(args.shards) < 2:
            parser.error("identify needs gallery shards and a PRINT")
        args.print_ = args.shards.pop()
    try:
        client = connect(args.scheduler, args.workers)
    except (OSError, ValueError) as e:
        print(f"Cannot reach the scheduler {args.scheduler}: {e}", file=sys.stderr)
        return EXIT_ERROR
    try:
        return (_eval if args.command == "eval" else _identify)(args, client)
    except Error as e:
        print(e, file=sys.stderr)
        return EXIT_ERROR
    finally:
        close(client)


if __name__ == "__main__":
    sys.exit(main())
