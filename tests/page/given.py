"""What run.py was given on its command line, for every module of the
page's tests: the engine (empty for a check that no engine runs), the page,
the native keldrim and the folder for screenshots and the browsers' own
files. run.py sets them before the case runs."""

ENGINE = PAGE = KELDRIM = OUT = None
