#!/usr/bin/python3
"""The web page in a real browser against the command line.

Headless Chromium, started here through Selenium, loads the built page from a local static server
and is handed every real program through the file input. For each, the text view must be byte
for byte what `dtk -t NAME` writes, its messages what it writes to standard error, and the first
screen the first plain frame of `dtk NAME` without a terminal. Then: paging with keys and the
buttons through a long program, every frame against the command line's; a protected program with
and without the unprotect switch; a file dropped on the page; programs in other code pages; the
identification line against `dtk -i`; both downloads; the page opened from the disk; and no
request leaving the page after it loaded. Saves a screenshot.

    page_test.py --page build-web/web --dtk build/dtk --programs ../shared/programs
                 [--screenshot FILE]

Exits 77 (skipped) when Selenium, Chromium or its driver is missing, or the programs are absent.
"""

import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: no selenium for this python (Debian: python3-selenium, /usr/bin/python3)")
    sys.exit(SKIP)


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what, detail=""):
        if not ok:
            self.count += 1
            print("FAIL: " + what)
            if detail:
                print(detail)
        return ok


def first_difference(a, b):
    """Where two byte strings part, as a short readable note."""
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            break
    else:
        i = min(len(a), len(b))
    line = a[:i].count(b"\n") + 1
    return "  first difference at byte %d (line %d): page %r, dtk %r" % (
        i, line, a[i:i + 40], b[i:i + 40])


def run_dtk(dtk, path, *options):
    """dtk OPTIONS NAME in the program's folder, standard output a pipe, no keys."""
    folder, name = os.path.split(path)
    done = subprocess.run([dtk, *options, "--", name], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return done.stdout, done.stderr


def frames_of(dtk, path, *options):
    out, _ = run_dtk(dtk, path, *options)
    return out.split(b"\f")


def start_server(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_browser(downloads):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        print("skipped: no chromium or chromedriver (Debian: chromium, chromium-driver)")
        sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,1000", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-default-apps"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    browser = webdriver.Chrome(service=Service(chromedriver), options=options)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                            {"behavior": "allow", "downloadPath": downloads})
    return browser


def requests_since(browser):
    """The URLs of the requests the page sent since the last call."""
    urls = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def load(browser, url):
    browser.get(url)
    WebDriverWait(browser, 30).until(
        lambda b: b.execute_script("return document.body.dataset.ready === 'true'"))


def content(browser, element_id):
    return browser.execute_script(
        "return document.getElementById(arguments[0]).textContent", element_id).encode("utf-8")


def pick(browser, path):
    """Hands one file to the page through #file and waits until it is listed."""
    before = int(browser.execute_script("return Number(document.body.dataset.listed || 0)"))
    browser.find_element(By.ID, "file").send_keys(os.path.abspath(path))
    WebDriverWait(browser, 60).until(lambda b: int(b.execute_script(
        "return Number(document.body.dataset.listed || 0)")) > before)


def set_unprotect(browser, on):
    switch = browser.find_element(By.ID, "unprotect")
    if switch.is_selected() != on:
        before = int(browser.execute_script("return Number(document.body.dataset.listed)"))
        switch.click()
        WebDriverWait(browser, 30).until(lambda b: int(b.execute_script(
            "return Number(document.body.dataset.listed)")) > before)


def check_program(browser, dtk, path, failures, *options):
    name = os.path.relpath(path, os.path.dirname(os.path.dirname(path)))
    text, errors = run_dtk(dtk, path, "-t", *options)
    page_text = content(browser, "text")
    failures.check(page_text == text, "%s %s: text view differs from dtk -t" % (name, options),
                   first_difference(page_text, text))
    page_errors = content(browser, "text-messages")
    failures.check(page_errors == errors,
                   "%s: text messages differ" % name, "  page %r, dtk %r" % (page_errors, errors))
    first = frames_of(dtk, path, *options)[0]
    page_screen = content(browser, "screen")
    failures.check(page_screen == first, "%s %s: first screen differs from dtk" % (name, options),
                   first_difference(page_screen, first))


def check_paging(browser, dtk, path, failures):
    """Steps through every page with keys and buttons, each frame against dtk's."""
    name = os.path.basename(path)
    frames = frames_of(dtk, path)
    failures.check(len(frames) > 3, "%s: a long program was expected" % name)
    pick(browser, path)
    screen = browser.find_element(By.ID, "screen")
    screen.click()

    # Keys that list on, in turn: a letter, Enter, Space, "1", a cursor key, and the button.
    answers = ["x", Keys.ENTER, Keys.SPACE, "1", Keys.ARROW_DOWN, None]
    for index in range(1, len(frames)):
        answer = answers[(index - 1) % len(answers)]
        if answer is None:
            browser.find_element(By.ID, "continue").click()
        else:
            screen.send_keys(answer)
        shown = content(browser, "screen")
        if not failures.check(shown == frames[index], "%s: frame %d differs after a key" % (
                name, index + 1), first_difference(shown, frames[index])):
            return
    failures.check(browser.find_element(By.ID, "continue").get_attribute("disabled") is not None,
                   "%s: Continue still offered at the end" % name)

    # Each quit key, and the Quit button, stop the listing where it is; List again starts over.
    for quit_key in ("2", "q", "Q", Keys.ESCAPE, None):
        browser.find_element(By.ID, "again").click()
        screen.send_keys("z")
        if quit_key is None:
            browser.find_element(By.ID, "quit").click()
        else:
            screen.send_keys(quit_key)
        screen.send_keys("z")  # after a quit no key lists on
        failures.check(content(browser, "screen") == frames[1],
                       "%s: quit key %r did not stop at page 2" % (name, quit_key))
        failures.check(b"Quit" in content(browser, "screen-status"),
                       "%s: quit key %r not reported" % (name, quit_key))


def check_drop(browser, dtk, path, failures):
    """A file dropped on the page is listed as one picked: the drop made by a script, as a
    browser makes it, with the file's bytes."""
    before = int(browser.execute_script("return Number(document.body.dataset.listed || 0)"))
    data = base64.b64encode(open(path, "rb").read()).decode("ascii")
    browser.execute_script(
        "var raw = atob(arguments[0]); var bytes = new Uint8Array(raw.length);"
        "for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);"
        "var transfer = new DataTransfer();"
        "transfer.items.add(new File([bytes], arguments[1]));"
        "document.getElementById('text').dispatchEvent("
        "  new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));",
        data, os.path.basename(path))
    WebDriverWait(browser, 30).until(lambda b: int(b.execute_script(
        "return Number(document.body.dataset.listed || 0)")) > before)
    check_program(browser, dtk, path, failures)


def check_downloads(browser, dtk, path, downloads, failures):
    """Both downloads, NAME.txt: the text as dtk -t writes it, and as dtk -t --dos does."""
    pick(browser, path)
    base = os.path.splitext(os.path.basename(path))[0] + ".txt"
    target = os.path.join(downloads, base)
    for button, options in (("download", ["-t"]), ("download-dos", ["-t", "--dos"])):
        browser.find_element(By.ID, button).click()
        deadline = time.time() + 20
        while not os.path.exists(target) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)  # the download is renamed into place when complete
        text, _ = run_dtk(dtk, path, *options)
        got = open(target, "rb").read() if os.path.exists(target) else None
        failures.check(got == text, "download %s (%s) differs from dtk %s" % (
            base, button, " ".join(options)))
        if os.path.exists(target):
            os.remove(target)


def check_code_pages(browser, dtk, programs, failures):
    """Programs written under other code pages, read in theirs and in others."""
    from selenium.webdriver.support.ui import Select
    cases = [("tokenized/ANIMATOR.BAS", "737"), ("tokenized/ANIMATOR.BAS", "869"),
             ("tokenized/TREKDEMO.BAS", "850"), ("tokenized/JUKEBOX.BAS", "866"),
             ("tokenized/TREKDEMO.BAS", "862")]
    checked = 0
    for suffix, page in cases:
        found = [p for p in programs if p.endswith(suffix)]
        if not found:
            continue
        checked += 1
        pick(browser, found[0])
        before = int(browser.execute_script("return Number(document.body.dataset.listed)"))
        Select(browser.find_element(By.ID, "codepage")).select_by_value(page)
        WebDriverWait(browser, 30).until(lambda b: int(b.execute_script(
            "return Number(document.body.dataset.listed)")) > before)
        check_program(browser, dtk, found[0], failures, "--codepage=" + page)
    Select(browser.find_element(By.ID, "codepage")).select_by_value("437")
    print("code pages: %d programs checked" % checked)


def identify_works(dtk):
    """Whether this dtk has --identify (it came to the command line in the same session)."""
    done = subprocess.run([dtk, "--help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return b"--identify" in done.stdout


def check_identification(browser, dtk, path, failures):
    """The line in the file list is dtk -i's, the name shown by the button before it."""
    line, _ = run_dtk(dtk, path, "-i")
    shown = browser.execute_script(
        "var items = document.querySelectorAll('#files li');"
        "return items[items.length - 1].textContent").encode("utf-8")
    failures.check(shown + b"\n" == line, "%s: identify line differs from dtk -i" % path,
                   "  page %r, dtk %r" % (shown, line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--dtk", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    page = os.path.abspath(args.page)
    dtk = os.path.abspath(args.dtk)
    if not os.path.isdir(args.programs):
        print("skipped: no real programs at " + args.programs)
        return SKIP
    programs = []
    for folder in sorted(os.listdir(args.programs)):
        full = os.path.join(args.programs, folder)
        if os.path.isdir(full):
            programs += [os.path.join(full, n) for n in sorted(os.listdir(full))
                         if os.path.isfile(os.path.join(full, n))]
    failures = Failures()
    downloads = tempfile.mkdtemp(prefix="dtk-web-")
    server = start_server(page)
    browser = start_browser(downloads)
    try:
        url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
        load(browser, url)
        loaded = requests_since(browser)
        failures.check(all(u.startswith(url.rsplit("/", 1)[0]) for u in loaded),
                       "the page loaded something from elsewhere", "  %s" % loaded)

        identify = identify_works(dtk)
        if not identify:
            print("note: this dtk has no --identify; the file list's lines are not compared")
        for path in programs:
            pick(browser, path)
            check_program(browser, dtk, path, failures)
            if identify:
                check_identification(browser, dtk, path, failures)

        # The largest program: the time from the file to its first page, as the page measured it.
        largest = max(programs, key=os.path.getsize)
        took = []
        for _ in range(9):
            pick(browser, largest)
            took.append(int(browser.execute_script(
                "return document.getElementById('screen').dataset.listMs")))
        took.sort()
        print("largest program %s (%d bytes): %d ms from the file to its first page "
              "(median of %d, %d to %d)" % (os.path.basename(largest), os.path.getsize(largest),
                                           took[len(took) // 2], len(took), took[0], took[-1]))

        check_paging(browser, dtk, largest, failures)
        check_drop(browser, dtk, programs[len(programs) // 2], failures)
        check_downloads(browser, dtk, largest, downloads, failures)
        check_code_pages(browser, dtk, programs, failures)

        protected = [p for p in programs if os.path.basename(os.path.dirname(p)) == "protected"]
        for path in protected:
            pick(browser, path)
            check_program(browser, dtk, path, failures)
            set_unprotect(browser, True)
            check_program(browser, dtk, path, failures, "-u")
            failures.check(content(browser, "text") != b"", "%s: nothing listed unprotected" % path)
            set_unprotect(browser, False)

        failures.check(requests_since(browser) == [],
                       "a request left the page after it loaded")

        if args.screenshot:
            # A fresh page with two programs picked, the first page of one with box drawing.
            load(browser, url)
            shown = [p for p in programs if p.endswith("tokenized/JUKEBOX.BAS")]
            shown += [p for p in programs if p.endswith("tokenized/TREKDEMO.BAS")]
            for path in shown or programs[:2]:
                pick(browser, path)
            browser.find_element(By.ID, "screen").click()
            browser.save_screenshot(args.screenshot)
            print("screenshot: " + args.screenshot)

        # Opened from the disk: the module comes from the copy in dtk.js.
        load(browser, "file://" + os.path.join(page, "index.html"))
        pick(browser, programs[0])
        check_program(browser, dtk, programs[0], failures)
        print("checked %d programs in the browser" % len(programs))
    finally:
        browser.quit()
        server.shutdown()
        shutil.rmtree(downloads, ignore_errors=True)
    if failures.count:
        print("%d failures" % failures.count)
        return 1
    print("web page: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
