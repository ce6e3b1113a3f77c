"""A small model of the viewer's palette creation for true-colour Targa pictures, written
from the method's description alone: the 12-bit keys of the pixels in file order, the fast
method's walk, the slow method's merges (plainly, for small pictures), and the mapping of
the keys left without a palette index to the nearest filled entry. The end-to-end tests
check the viewer's screens against it; the pixels come from an independent decoder."""

FREE = 0xFFFF


def key_of(pixel, sixteen_bit=False):
    """The 12-bit key of a (red, green, blue) pixel: 8-bit components, or the 5-bit ones of
    a 16-bit pixel."""
    red, green, blue = pixel
    if sixteen_bit:
        return (red >> 1) << 8 | (green >> 1) << 4 | blue >> 1
    return (red >> 4) << 8 | (green >> 4) << 4 | blue >> 4


def keys_of(pixels, sixteen_bit=False):
    """{key: 6-bit colour of its last pixel}, from the pixels in file order."""
    store = {}
    for pixel in pixels:
        shift = (lambda level: level << 1) if sixteen_bit else (lambda level: level >> 2)
        store[key_of(pixel, sixteen_bit)] = tuple(shift(level) for level in pixel)
    return store


def dominant(colour):
    red, green, blue = colour
    if red > green:
        return 1 if red >= blue else 3
    return 2 if green >= blue else 3


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def settle(store, slots, palette, indexed):
    """Keys without a palette index of their own get the nearest filled entry."""
    for key, colour in store.items():
        if key in indexed and slots[key] < len(palette):
            continue
        slots[key] = min(range(len(palette)), key=lambda i: (distance(colour, palette[i]), i))
    return slots


def fast_palette(store):
    """(palette, {key: index}) as the fast method and the settling leave them."""
    used = sorted(store)
    to_merge = max(0, len(used) - 256)
    step = max(255 // to_merge + 1, 2) if to_merge else 0
    palette, slots, indexed = [], {}, set()
    last = 0
    for u, key in enumerate(used):
        if len(palette) == 256:
            break
        indexed.add(key)
        if to_merge and u % step == 0:
            last_colour = palette[last] if last < len(palette) else (0, 0, 0)
            same = dominant(last_colour) == dominant(store[key])
            slots[key] = last if same else len(palette) + 1
        else:
            palette.append(store[key])
            slots[key] = len(palette) - 1
            last = len(palette) - 1
    for key in used:
        slots.setdefault(key, key)
    return palette, settle(store, slots, palette, indexed)


def slow_merges(store, esc_after=None):
    """The slow method's merges, as (kept, merged, colours still to merge, limit)."""
    live = sorted(store)
    to_merge = max(0, len(live) - 256)
    limit, merges = 4, []
    target = {}
    while to_merge:
        best, pair, early = 0xFFF, None, False
        for a in live:
            for b in live:
                if b == a:
                    continue
                d = distance(store[a], store[b])
                if d < best:
                    best, pair = d, (a, b)
                    if d < limit:
                        early = True
                        break
            if early:
                break
        if not early:
            limit = best + 1
        kept, merged = pair
        live.remove(merged)
        target[merged] = kept
        for key, into in target.items():
            if into == merged:
                target[key] = kept
        to_merge -= 1
        merges.append((kept, merged, to_merge, limit))
        if esc_after is not None and len(merges) == esc_after:
            break
    return merges, live, target


def slow_palette(store, esc_after=None):
    """(palette, {key: index}, merges) as the slow method and the settling leave them."""
    merges, live, target = slow_merges(store, esc_after)
    palette, slots, indexed = [], {}, set()
    for key in live:
        if len(palette) == 256:
            break
        palette.append(store[key])
        slots[key] = len(palette) - 1
        indexed.add(key)
    for key in live:
        slots.setdefault(key, key)
    for key, into in target.items():
        slots[key] = slots[into]
        if into in indexed:
            indexed.add(key)
    return palette, settle(store, slots, palette, indexed), merges
