#!/usr/bin/env python3
"""Writes a deterministic stand-in chat page into a folder: a sidebar of conversations and
300 messages with links, avatars and code, about the DOM weight of a real chat client.

The page reports its own timing to the server that serves it: GET /loaded?ev=load on the
window's load event and ev=paint two animation frames later (the first frame with content),
each with nav = performance.timeOrigin (navigation start, epoch ms). The sidebar's colour fills
the window's top left corner, so its first frame with content can also be seen on the screen."""
import os
import random
import sys

WORDS = ("the build is green again, can you look at the download folder rule before we ship "
         "tomorrow morning I moved the meeting because the tray icon test needs another day "
         "please send the link to the design review and the notes from yesterday").split()


SIDEBAR_COLOUR = "1e1f22"


def message(rng, i):
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 40)))
    link = f'<a href="https://example.com/thread/{i}">thread {i}</a>' if i % 3 == 0 else ""
    code = f"<pre><code>make test  # run {i}</code></pre>" if i % 17 == 0 else ""
    return (f'<div class="msg"><img class="avatar" alt="" src="data:image/gif;base64,'
            f'R0lGODlhAQABAAAAACw="><div class="body"><b>user{i % 23}</b> '
            f'<time>{9 + i // 60:02d}:{i % 60:02d}</time><p>{words} {link}</p>{code}</div></div>')


def page():
    rng = random.Random(7)
    sidebar = "".join(f'<li><a href="/c/{n}">conversation {n}</a></li>' for n in range(60))
    messages = "".join(message(rng, i) for i in range(300))
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>corvanta</title>
<style>
body {{ margin: 0; font: 14px sans-serif; display: flex; height: 100vh; }}
nav {{ width: 260px; overflow: auto; background: #{SIDEBAR_COLOUR}; color: #ddd; }}
nav a {{ color: inherit; text-decoration: none; display: block; padding: 6px 12px; }}
main {{ flex: 1; overflow: auto; padding: 12px; }}
.msg {{ display: flex; gap: 8px; margin: 8px 0; }}
.avatar {{ width: 32px; height: 32px; border-radius: 50%; background: #88a; }}
pre {{ background: #eee; padding: 6px; }}
</style></head>
<body><nav><ul>{sidebar}</ul></nav><main>{messages}</main>
<script>
(function () {{
  function beacon(ev) {{
    fetch('/loaded?ev=' + ev + '&nav=' + performance.timeOrigin, {{cache: 'no-store'}})
      .catch(function () {{}});
  }}
  addEventListener('load', function () {{
    beacon('load');
    requestAnimationFrame(function () {{ requestAnimationFrame(function () {{ beacon('paint'); }}); }});
  }});
}})();
</script></body></html>
"""


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(page())
