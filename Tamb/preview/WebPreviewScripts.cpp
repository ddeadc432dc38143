/*
 * Builds the JavaScript that runs in a previewed page and reports back to the program. channel
 * defines tambPost, which the reporting scripts call, so it has to run before any of them posts.
 * boot restores the scroll position, paints the canvas and reports ready, while assets, scroll,
 * selection and background report on page events and hold back what they have already sent. Texts
 * without parameters are built once and returned by reference; the others splice in only numbers
 * formatted here and colours isHexColour accepts.
 */
#include "preview/WebPreviewScripts.h"
#include "foundation/DecimalText.h"

#include <cmath>
#include <cstdio>

namespace tamb::WebPreviewScripts {

namespace {

// Only "#" and six hexadecimal digits are ever written into a script.
bool isHexColour(const std::string &text)
{
    // The short form "#fff" and colour names are refused. What passes holds no quote or backslash,
    // so it can stand between single quotes unescaped.
    if (text.size() != 7 || text[0] != '#') return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Infinity and NaN become 0, so the script receives a plain number. A value such as -0.4 rounds to
// negative zero, whose "-0" is written as "0".
std::string whole(double value)
{
    if (!std::isfinite(value)) return "0";
    const std::string text = fixedDecimal(std::round(value), 0);
    return text == "-0" ? "0" : text;
}

// Keeps one decimal for scrollFallback, where boot's positions are rounded to whole pixels.
std::string decimal(double value)
{
    if (!std::isfinite(value)) value = 0;
    return fixedDecimal(value, 1);
}

// The canvas style element, made in the SVG namespace as the root's first
// child when missing.
const char *paintCanvasBody = R"JS(
        const root = document.documentElement;
        if (!root) return;
        let style = document.getElementById('tamb-canvas');
        if (!style) {
            style = document.createElementNS('http://www.w3.org/2000/svg', 'style');
            style.id = 'tamb-canvas';
            root.insertBefore(style, root.firstChild);
        }
        style.textContent = ':root { background-color: ' + canvas + '; }';
)JS";

} // namespace

// Messages posted before the web channel has connected wait in the queue. On connection the bridge
// is set first, then splice(0) empties the queue and replays it in order. The name passed to
// tambPost is the method called on the channel object "tamb". QWebChannel and
// qt.webChannelTransport must exist when this runs.
const std::string &channel()
{
    static const std::string text = R"JS((() => {
    const queue = [];
    let bridge = null;
    window.tambPost = (name, body) => {
        if (bridge) bridge[name](body);
        else queue.push([name, body]);
    };
    new QWebChannel(qt.webChannelTransport, (channel) => {
        bridge = channel.objects.tamb;
        queue.splice(0).forEach(([name, body]) => bridge[name](body));
    });
})();
)JS";
    return text;
}

// A page still growing may be too short to reach the wanted position, so the scroll is retried for
// up to 90 frames and once more on load. A wheel, key, mouse or touch press cancels it, so the
// reader is not pulled back. Being within one pixel counts as arrived, since offsets can be
// fractional. A wanted position of 0, 0 scrolls nothing.
std::string boot(double wantX, double wantY, const std::optional<std::string> &canvas)
{
    // Without a usable colour the script gets null, and paintCanvas returns before it touches the
    // page.
    const std::string literal = canvas && isHexColour(*canvas) ? "'" + *canvas + "'" : "null";
    // The canvas is painted and the scroll tried before ready is posted, and the three nested
    // frames give the page time to draw both. With the document already parsed, ready runs at
    // once, because DOMContentLoaded would not come again.
    return "(() => {\n    const wantX = " + whole(wantX) + ", wantY = " + whole(wantY) + ", canvas = " + literal + ";\n" + R"JS(
    const wants = wantX !== 0 || wantY !== 0;
    if ('scrollRestoration' in history) history.scrollRestoration = 'manual';
    let cancelled = false, frames = 0;
    for (const name of ['wheel', 'keydown', 'mousedown', 'touchstart'])
        window.addEventListener(name, () => { cancelled = true; }, { passive: true, once: true });
    const settled = () => Math.abs(window.scrollX - wantX) < 1 && Math.abs(window.scrollY - wantY) < 1;
    const go = () => {
        if (!wants || cancelled || settled()) return;
        window.scrollTo(wantX, wantY);
        if (!settled() && frames++ < 90) requestAnimationFrame(go);
    };
    const paintCanvas = () => {
        if (!canvas) return;)JS" + paintCanvasBody + R"JS(    };
    const ready = () => {
        paintCanvas();
        go();
        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => tambPost('ready', 1))));
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
    else ready();
    window.addEventListener('load', go);
})();
)JS";
}

const std::string &assets()
{
    // A srcset is split at commas and each candidate cut at its first space: "a.png 1x, b.png 2x"
    // adds a.png and b.png. In inline styles the pattern's second group is the address without its
    // quotes.
    static const std::string text = R"JS((() => {
    const seen = new Set();
    const post = (urls) => {
        const fresh = urls.filter((url) => typeof url === 'string' && url.startsWith('file://') && !seen.has(url));
        fresh.forEach((url) => seen.add(url));
        if (fresh.length) tambPost('assets', fresh.slice(0, 512));
    };
    const sweep = () => {
        const urls = [];
        const add = (value) => { try { urls.push(new URL(value, document.baseURI).href); } catch (e) {} };
        document.querySelectorAll('link[href],script[src],img[src],source[src],iframe[src],object[data],embed[src],use[href],image[href],video[src],audio[src]')
            .forEach((element) => {
                const value = element.getAttribute('href') || element.getAttribute('src') || element.getAttribute('data');
                if (value) add(value);
            });
        document.querySelectorAll('img[srcset],source[srcset]').forEach((element) => {
            element.getAttribute('srcset').split(',').forEach((candidate) => {
                const url = candidate.trim().split(/\s+/)[0];
                if (url) add(url);
            });
        });
        document.querySelectorAll('style').forEach((element) => {
            for (const match of element.textContent.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) add(match[2]);
        });
        post(urls);
    };
    document.addEventListener('DOMContentLoaded', sweep);
    window.addEventListener('load', sweep);
})();
)JS";
    return text;
}

// Posts at most once per frame however many scroll events arrive. The flag is cleared at the start
// of post, so a later event can queue the next frame. The last position starts at -1, -1 so that a
// first report of 0, 0 is still sent.
const std::string &scroll()
{
    static const std::string text = R"JS((() => {
    let queued = false, lastX = -1, lastY = -1;
    const post = () => {
        queued = false;
        const x = window.scrollX, y = window.scrollY;
        if (x === lastX && y === lastY) return;
        lastX = x;
        lastY = y;
        tambPost('scroll', [x, y]);
    };
    window.addEventListener('scroll', () => {
        if (queued) return;
        queued = true;
        requestAnimationFrame(post);
    }, { passive: true });
})();
)JS";
    return text;
}

// Waits until the selection has been still for 100 ms, so a drag does not post at each step. A
// collapsed selection is reported as empty text, which tells the program it was cleared; nothing
// is sent before the first real selection, as the last text starts empty. The slice matches
// selectionCap in WebPreviewPolicy.
const std::string &selection()
{
    static const std::string text = R"JS((() => {
    let timer = 0, last = '';
    const post = () => {
        const selection = window.getSelection();
        const text = !selection || selection.isCollapsed ? '' : String(selection).slice(0, 16000);
        if (text === last) return;
        last = text;
        tambPost('selection', text);
    };
    document.addEventListener('selectionchange', () => {
        clearTimeout(timer);
        timer = setTimeout(post, 100);
    }, { passive: true });
})();
)JS";
    return text;
}

// Posts the style facts that PageFacts names, plus the theme colour, when their JSON differs from
// the last. They are read at start, on load, on a change of the system's colour scheme, and 120 ms
// after the last change to the head or to the attributes of the root or body. dark needs both a
// page that declares the scheme and a system that prefers it.
const std::string &background()
{
    // A canvas ignores an invalid fillStyle and keeps the old one. The text is therefore tried
    // over black and over white: a real colour reads back the same both times, while a bogus one
    // leaves "#000000" and "#ffffff" and yields "". The first theme-color whose media matches
    // decides, even if its colour is unreadable.
    static const std::string text = R"JS((() => {
    let last = '', timer = 0, pen = null;
    const scheme = matchMedia('(prefers-color-scheme: dark)');
    // A colour text as the engine reads it: "#rrggbb" or "rgba(…)"; "" when
    // it is none.
    const colour = (text) => {
        try {
            pen = pen || new OffscreenCanvas(1, 1).getContext('2d');
            pen.fillStyle = '#000000';
            pen.fillStyle = text;
            const first = pen.fillStyle;
            pen.fillStyle = '#ffffff';
            pen.fillStyle = text;
            return first === pen.fillStyle ? first : '';
        } catch (e) { return ''; }
    };
    const theme = () => {
        for (const meta of document.querySelectorAll('meta[name="theme-color"]')) {
            const media = meta.getAttribute('media');
            if (media && !matchMedia(media).matches) continue;
            return colour(String(meta.getAttribute('content') || '').slice(0, 200));
        }
        return '';
    };
    const post = () => {
        const root = document.documentElement ? getComputedStyle(document.documentElement) : null;
        const body = document.body ? getComputedStyle(document.body) : null;
        const facts = {
            root: root ? root.backgroundColor : '', body: body ? body.backgroundColor : '',
            rootImage: root ? root.backgroundImage : '', bodyImage: body ? body.backgroundImage : '',
            dark: !!(root && String(root.colorScheme).includes('dark') && scheme.matches),
            theme: theme(),
        };
        const text = JSON.stringify(facts);
        if (text === last) return;
        last = text;
        tambPost('background', facts);
    };
    const schedule = () => {
        clearTimeout(timer);
        timer = setTimeout(post, 120);
    };
    const watch = () => {
        const observer = new MutationObserver(schedule);
        if (document.documentElement) observer.observe(document.documentElement, { attributes: true });
        if (document.body) observer.observe(document.body, { attributes: true });
        if (document.head) observer.observe(document.head, { attributes: true, childList: true, subtree: true, characterData: true });
    };
    const start = () => {
        post();
        watch();
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
    window.addEventListener('load', post);
    scheme.addEventListener('change', () => requestAnimationFrame(post));
})();
)JS";
    return text;
}

// Throws when tambPost is absent, so the evaluation yields no 1 and a caller can tell that no
// ready message will follow. Otherwise ready arrives two frames after the 1 is returned.
const std::string &readyProbe()
{
    static const std::string text = R"JS((() => {
    if (typeof tambPost !== 'function') throw new Error('tamb: no channel to report on');
    requestAnimationFrame(() => requestAnimationFrame(() => tambPost('ready', 1)));
    return 1;
})())JS";
    return text;
}

// Scrolls at once and again on the next frame, when layout may have moved on. It needs no channel,
// and its 1 is returned before the second scroll.
std::string scrollFallback(double x, double y)
{
    return "(() => {\n    const go = () => window.scrollTo(" + decimal(x) + ", " + decimal(y) +
           ");\n    go();\n    requestAnimationFrame(go);\n    return 1;\n})()";
}

// A refused colour gives the script "0", which evaluates to 0 and leaves the page alone; a painted
// canvas evaluates to 1.
std::string svgCanvas(const std::string &hex)
{
    if (!isHexColour(hex)) return "0";
    // The shared body reads a constant named canvas and contains a return, so it has to sit inside
    // a function that defines one. It finds its style element by id, so a second run replaces the
    // colour and adds no element.
    return "(() => {\n    const canvas = '" + hex + "';" + paintCanvasBody + "    return 1;\n})()";
}

} // namespace tamb::WebPreviewScripts
