"""What the recipe's scripts read from a JPEG file's header."""


def segments(data):
    """(marker, offset, length) of every marker segment before the first scan."""
    found, i = [], 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1  # fill byte
            continue
        length = int.from_bytes(data[i + 2 : i + 4], "big")
        found.append((marker, i, length))
        if marker == 0xDA:
            break
        i += 2 + length
    return found


def size_of(path):
    """Width and height from the frame header."""
    with open(path, "rb") as file:
        data = file.read()
    for marker, offset, _ in segments(data):
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height = int.from_bytes(data[offset + 5 : offset + 7], "big")
            width = int.from_bytes(data[offset + 7 : offset + 9], "big")
            return width, height
    raise ValueError(f"{path}: no frame header")


def metadata_bytes(path):
    """Bytes of the application and comment segments."""
    with open(path, "rb") as file:
        data = file.read()
    return sum(2 + length for marker, _, length in segments(data) if 0xE0 <= marker <= 0xEF or marker == 0xFE)


def sampling_of(path):
    """The frame's sampling factors as cjpeg's -sample takes them ("2x1,1x1,1x1")."""
    with open(path, "rb") as file:
        data = file.read()
    for marker, offset, _ in segments(data):
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            count = data[offset + 9]
            factors = [data[offset + 11 + 3 * c] for c in range(count)]
            return ",".join(f"{f >> 4}x{f & 15}" for f in factors)
    raise ValueError(f"{path}: no frame header")


def metadata_segments(path):
    """(marker, data) of every application and comment segment, in stream order."""
    with open(path, "rb") as file:
        data = file.read()
    return [(marker, data[offset + 4 : offset + 2 + length]) for marker, offset, length in segments(data)
            if 0xE0 <= marker <= 0xEF or marker == 0xFE]
