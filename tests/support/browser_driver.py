#!/usr/bin/python3
# Drives one headless Chromium for a test through chromedriver and Selenium.
# Run by tests/support/browser.cc with the system interpreter; talks over
# standard input and output:
#   request:  "<command> <count>\n", then per argument "<length>\n<bytes>"
#   answer:   "ok <length>\n<bytes>" or "err <length>\n<bytes>"
# The first answer tells whether the browser started. Commands: open URL,
# type CSS TEXT, click CSS, click_wait CSS (a click that
# loads another page, waited for), dom, text CSS, alert, accept, screenshot PATH,
# eval SCRIPT, cookies, delete_cookies, quit.
import os
import shutil
import sys
import tempfile
import traceback

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
]

inp = sys.stdin.buffer
out = sys.stdout.buffer


def answer(ok, text):
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
    out.write(b"%s %d\n" % (b"ok" if ok else b"err", len(data)))
    out.write(data)
    out.flush()


def read_request():
    line = inp.readline()
    if not line:
        return None, []
    command, count = line.decode().split()
    args = []
    for _ in range(int(count)):
        length = int(inp.readline())
        args.append(inp.read(length).decode("utf-8", "surrogateescape"))
    return command, args


def start(work):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in FLAGS + ["--user-data-dir=" + os.path.join(work, "profile"), "--window-size=1024,768"]:
        options.add_argument(flag)
    # An alert stays open until a test reads it.
    options.set_capability("unhandledPromptBehavior", "ignore")
    service = Service(executable_path=CHROMEDRIVER, log_path=os.path.join(work, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def gone(element):
    """Whether the element's document has been replaced. While Chromium swaps
    documents, a look at the old element may fail with an inspector error
    ("does not belong to the document") rather than as a stale reference:
    either way the old page is gone."""
    try:
        element.is_enabled()
        return False
    except StaleElementReferenceException:
        return True
    except WebDriverException as e:
        if "does not belong to the document" in str(e) or "No node with given id" in str(e):
            return True
        raise


def run(driver, command, args):
    if command == "open":
        driver.get(args[0])
        return ""
    if command == "type":
        element = driver.find_element(By.CSS_SELECTOR, args[0])
        element.clear()
        element.send_keys(args[1])
        return ""
    if command == "click":
        driver.find_element(By.CSS_SELECTOR, args[0]).click()
        return ""
    if command == "click_wait":
        old = driver.find_element(By.TAG_NAME, "html")
        driver.find_element(By.CSS_SELECTOR, args[0]).click()
        WebDriverWait(driver, 30).until(lambda d: gone(old))
        # The new document may still be replacing the old one's script
        # context: a look that fails then is only a look too early.
        WebDriverWait(driver, 30, ignored_exceptions=[WebDriverException]).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        return ""
    if command == "dom":
        return driver.execute_script("return document.documentElement.outerHTML")
    if command == "text":
        return driver.find_element(By.CSS_SELECTOR, args[0]).text
    if command == "alert":
        try:
            return driver.switch_to.alert.text
        except NoAlertPresentException:
            raise RuntimeError("no alert is open")
    if command == "accept":
        driver.switch_to.alert.accept()
        return ""
    if command == "screenshot":
        if not driver.save_screenshot(args[0]):
            raise RuntimeError("no screenshot written")
        return ""
    if command == "cookies":
        return "".join("%s\t%s\t%s\t%s\t%d\t%d\n" % (c.get("name", ""), c.get("value", ""), c.get("path", ""),
                                                      c.get("sameSite", ""), 1 if c.get("httpOnly") else 0,
                                                      1 if c.get("secure") else 0)
                       for c in driver.get_cookies())
    if command == "delete_cookies":
        driver.delete_all_cookies()
        return ""
    if command == "eval":
        value = driver.execute_script(args[0])
        return "" if value is None else str(value)
    raise RuntimeError("unknown command " + command)


def main():
    work = tempfile.mkdtemp(prefix="qnbrowser.")
    try:
        driver = start(work)
    except Exception:
        shutil.rmtree(work, ignore_errors=True)
        answer(False, traceback.format_exc())
        return 1
    answer(True, "")
    command = None
    try:
        while True:
            command, args = read_request()
            if command is None or command == "quit":
                break
            try:
                answer(True, run(driver, command, args))
            except Exception as e:
                answer(False, "%s: %s" % (type(e).__name__, e))
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
        if command == "quit":
            answer(True, "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
