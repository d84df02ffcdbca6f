"""Headless Chromium, driven through its DevTools protocol over the pipe that
--remote-debugging-pipe opens: real clicks and key presses, scripts run in
the page, and what the page logged and fetched. It needs only Chromium and
Python's standard library.

    with Chromium("/usr/bin/chromium", 1280, 800) as browser:
        browser.open("file:///tmp/page.html")
        browser.click("#next")
        browser.tap("#next")
        browser.run("document.title")
"""

import base64
import ctypes
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# How long any one answer of the browser may take.
PATIENCE = 30


class BrowserError(Exception):
    pass


class Chromium:
    def __init__(self, binary, width, height):
        self.profile = tempfile.mkdtemp(prefix="scope-lesson-chromium-")
        to_browser, self._commands = os.pipe()
        self._answers, from_browser = os.pipe()
        arguments = [
            binary,
            "--headless=new",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-extensions",
            f"--user-data-dir={self.profile}",
            f"--window-size={width},{height}",
            "--remote-debugging-pipe",
            "about:blank",
        ]
        # Chromium will not start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")

        def pipes_as_3_and_4():
            # Out of the way first, in case either already is 3 or 4.
            high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser, from_browser)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)
            # Chromium goes with the test, however the test ends.
            if sys.platform.startswith("linux"):
                ctypes.CDLL(None).prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG

        self.process = subprocess.Popen(
            arguments,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=pipes_as_3_and_4,
            close_fds=False,
            start_new_session=True,
        )
        os.close(to_browser)
        os.close(from_browser)
        self._next_id = 0
        self._buffer = b""
        self.events = []
        try:
            targets = self.call("Target.getTargets")["targetInfos"]
            page = next(t for t in targets if t["type"] == "page")
            self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)[
                "sessionId"
            ]
            for domain in ("Page", "Runtime", "Network", "Log", "DOM", "Accessibility"):
                self.call(f"{domain}.enable", session=True)
            self.resize(width, height)
        except Exception:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except OSError:
                pass
        self.process.wait()
        for fd in (self._commands, self._answers):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    # -- the protocol ----------------------------------------------------------------

    def call(self, method, session=False, **params):
        """Sends one command and gives its result, keeping the events that
        come before it."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def _read(self):
        deadline = time.monotonic() + PATIENCE
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._answers], [], [], left)[0]:
                raise BrowserError(f"Chromium did not answer within {PATIENCE} s")
            data = os.read(self._answers, 1 << 20)
            if not data:
                raise BrowserError("Chromium has gone")
            self._buffer += data
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def wait_for(self, method):
        """Waits for an event, which may have come already."""
        deadline = time.monotonic() + PATIENCE
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method:
                    return self.events.pop(i)
            if time.monotonic() > deadline:
                raise BrowserError(f"no {method} within {PATIENCE} s")
            self.events.append(self._read())

    # -- what a test does ------------------------------------------------------------

    def resize(self, width, height):
        self.call(
            "Emulation.setDeviceMetricsOverride",
            session=True,
            width=width,
            height=height,
            deviceScaleFactor=1,
            mobile=width < 600,
        )

    def open(self, url):
        """Loads a page afresh, even one that differs from the last only by
        what follows its #."""
        for address in ("about:blank", url):
            self.events.clear()
            self.call("Page.navigate", session=True, url=address)
            self.wait_for("Page.loadEventFired")

    def run(self, expression):
        """The value of a script run in the page."""
        result = self.call(
            "Runtime.evaluate", session=True, expression=expression, returnByValue=True, awaitPromise=True
        )
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_until(self, expression, seconds=5):
        """Waits for a script run in the page to be true, as for what the
        page does on an event it was sent, and gives its last value."""
        deadline = time.monotonic() + seconds
        while not (value := self.run(expression)) and time.monotonic() < deadline:
            time.sleep(0.02)
        return value

    def text(self, selector):
        return self.run(f"document.querySelector({json.dumps(selector)}).innerText")

    def click(self, selector):
        """A real click, with the mouse, at the middle of the element."""
        box = self.run(
            f"""(() => {{
            const e = document.querySelector({json.dumps(selector)});
            e.scrollIntoView({{block: "nearest"}});
            const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()"""
        )
        self._click_at(*box)

    def tap(self, selector):
        """A click at the middle of the element as the page shows it, as a
        finger would tap it: nothing is scrolled first, and an element out
        of view or under another cannot be tapped."""
        where = self.run(
            f"""(() => {{
            const e = document.querySelector({json.dumps(selector)});
            if (!e) return "there is none";
            const r = e.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            if (r.width === 0 || x < 0 || y < 0 || x > innerWidth || y > innerHeight)
                return "it is out of view";
            const hit = document.elementFromPoint(x, y);
            if (hit !== e && !e.contains(hit))
                return "it is under " + (hit ? hit.outerHTML.slice(0, 60) : "nothing");
            return [x, y];
        }})()"""
        )
        if isinstance(where, str):
            raise BrowserError(f"cannot tap {selector}: {where}")
        self._click_at(*where)

    def _click_at(self, x, y):
        """The left button pressed and let go at (x, y) of the window."""
        for kind in ("mousePressed", "mouseReleased"):
            self.call(
                "Input.dispatchMouseEvent", session=True, type=kind, x=x, y=y, button="left", clickCount=1
            )

    def hover(self, selector):
        """Moves the mouse to the middle of the element, without a click."""
        box = self.run(
            f"""(() => {{
            const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()"""
        )
        self.call("Input.dispatchMouseEvent", session=True, type="mouseMoved", x=box[0], y=box[1])

    KEYS = {
        "ArrowLeft": 37,
        "ArrowUp": 38,
        "ArrowRight": 39,
        "ArrowDown": 40,
        "Home": 36,
        "End": 35,
        "Enter": 13,
        "Tab": 9,
        "Escape": 27,
        "PageUp": 33,
        "PageDown": 34,
        " ": 32,
    }

    def press(self, key, shift=False):
        """A key pressed and let go: one of KEYS, " " for the space bar, or
        a letter; with Shift held, where `shift` is true, which makes a
        letter a capital."""
        if len(key) == 1 and key.isalpha():
            key = key.upper() if shift else key.lower()
            code, name, extra = ord(key.upper()), "Key" + key.upper(), {"text": key}
        else:
            code, name = self.KEYS[key], "Space" if key == " " else key
            extra = {"text": "\r"} if key == "Enter" else {"text": " "} if key == " " else {}
        held = {"modifiers": 8} if shift else {}
        self.call(
            "Input.dispatchKeyEvent",
            session=True,
            type="keyDown",
            key=key,
            code=name,
            windowsVirtualKeyCode=code,
            **extra,
            **held,
        )
        self.call(
            "Input.dispatchKeyEvent",
            session=True,
            type="keyUp",
            key=key,
            code=name,
            windowsVirtualKeyCode=code,
            **held,
        )

    def drag(self, selector, start, end):
        """The mouse pressed on an element, at `start` of its width from its
        left (0 to 1), moved in steps to `end` of it, and let go there."""
        box = self.run(
            f"""(() => {{
            const e = document.querySelector({json.dumps(selector)});
            e.scrollIntoView({{block: "nearest"}});
            const r = e.getBoundingClientRect();
            return [r.left, r.width, r.top + r.height / 2];
        }})()"""
        )
        left, width, y = box
        xs = [left + width * (start + (end - start) * k / 10) for k in range(11)]
        self.call("Input.dispatchMouseEvent", session=True, type="mouseMoved", x=xs[0], y=y)
        self.call(
            "Input.dispatchMouseEvent",
            session=True,
            type="mousePressed",
            x=xs[0],
            y=y,
            button="left",
            clickCount=1,
        )
        for x in xs[1:]:
            self.call(
                "Input.dispatchMouseEvent",
                session=True,
                type="mouseMoved",
                x=x,
                y=y,
                button="left",
                buttons=1,
            )
        self.call(
            "Input.dispatchMouseEvent",
            session=True,
            type="mouseReleased",
            x=xs[-1],
            y=y,
            button="left",
            clickCount=1,
        )

    def type(self, text):
        """Types text into whatever has the focus, one key at a time."""
        for c in text:
            self.call("Input.dispatchKeyEvent", session=True, type="keyDown", key=c, text=c)
            self.call("Input.dispatchKeyEvent", session=True, type="keyUp", key=c)

    def screenshot(self, path):
        """Writes what the page shows, as a PNG."""
        shot = self.call("Page.captureScreenshot", session=True, format="png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def accessible_name(self, selector):
        document = self.call("DOM.getDocument", session=True)["root"]["nodeId"]
        node = self.call("DOM.querySelector", session=True, nodeId=document, selector=selector)["nodeId"]
        tree = self.call("Accessibility.getPartialAXTree", session=True, nodeId=node, fetchRelatives=False)
        return tree["nodes"][0]["name"]["value"]

    def accessible(self, selector):
        """What the accessibility tree holds for each element that matches:
        its role, its name and description, whether it is left out of the
        tree, and its properties (live, focusable, pressed, ...)."""
        document = self.call("DOM.getDocument", session=True)["root"]["nodeId"]
        nodes = self.call("DOM.querySelectorAll", session=True, nodeId=document, selector=selector)["nodeIds"]
        found = []
        for node in nodes:
            tree = self.call(
                "Accessibility.getPartialAXTree", session=True, nodeId=node, fetchRelatives=False
            )
            ax = tree["nodes"][0]
            found.append(
                {
                    "role": ax.get("role", {}).get("value"),
                    "name": ax.get("name", {}).get("value", ""),
                    "description": ax.get("description", {}).get("value", ""),
                    "ignored": ax.get("ignored", False),
                    "properties": {p["name"]: p["value"].get("value") for p in ax.get("properties", [])},
                }
            )
        return found

    def problems(self):
        """Errors the page logged, and every request but for files."""
        found = []
        for event in self.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("text", "an exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                found.append(str(params.get("args")))
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                found.append(params["entry"]["text"])
            elif method == "Network.requestWillBeSent" and not params["request"]["url"].startswith("file://"):
                found.append("fetched " + params["request"]["url"])
        return found
