"""Talks to a board's UART through the pty its runner links: sends lines
and checks that each comes back unchanged (the board program echoes what it
receives). Usage: serial_echo.py PTY [LINES]. Exits 1 on a wrong or missing
echo, 2 when pyserial is missing."""
import sys
import time

try:
    import serial
except ImportError:
    print("serial_echo: python3-serial is not installed", file=sys.stderr)
    sys.exit(2)


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    deadline = time.monotonic() + 30
    port = None
    while port is None:
        try:
            port = serial.Serial(path, 115200, timeout=5)
        except serial.SerialException:
            if time.monotonic() > deadline:
                print(f"serial_echo: cannot open {path}", file=sys.stderr)
                return 1
            time.sleep(0.1)
    with port:
        for i in range(count):
            line = f"line {i:03d}: the quick brown fox jumps over the lazy dog\n".encode()
            port.write(line)
            echo = port.readline()
            if echo != line:
                print(f"serial_echo: sent {line!r}, got {echo!r}", file=sys.stderr)
                return 1
            if i < 3 or i == count - 1:
                print("echo:", echo.decode().rstrip())
    print(f"serial_echo: {count} lines echoed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
