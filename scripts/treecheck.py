"""What the checks on the source tree (check-layers.py, check-links.py)
share: where the project is, and how a check reports."""
import pathlib
import sys


def project_root():
    """The folder named on the command line, else the project of the scripts."""
    return pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()


def report(faults, summary):
    """Prints one line per fault, then the summary with their count on
    standard error; the exit status: 1 if there was a fault."""
    for line in faults:
        print(line)
    if faults:
        print(summary.format(len(faults)), file=sys.stderr)
        return 1
    return 0
