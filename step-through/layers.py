"""The step-through code is in one folder for each layer, and a module of
one is imported by its own name from any other. Importing this module puts
every folder on Python's path; whatever is run as a script, and every test,
imports it first.

- debuggers: the written contract between the recorder and a debugger, and
  one thin part for each debugger behind it;
- source: what the program's source says, from clang, and the plain reading
  of its text where clang cannot say;
- recorder: what the debugger runs, which drives a part through the run and
  writes the trace of events;
- model: what a trace means, the same for every debugger: the program's
  state at each step, names, sentences, questions and undefined behaviour;
- page: the page and the site, made from a trace alone.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# From the bottom up: a layer imports only from those before it.
LAYERS = ("debuggers", "source", "recorder", "model", "page")

for _layer in reversed(LAYERS):
    _folder = os.path.join(HERE, _layer)
    if _folder not in sys.path:
        sys.path.insert(0, _folder)
