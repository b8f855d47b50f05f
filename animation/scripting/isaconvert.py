# Converts the assembly plan of a scene-tool VRML97 file into a scene
# description: one section per placed object with its name, its parent, its
# geometry file and its transform fields, as the plan has them.
# Files are read and written as Latin-1, so every byte of a name or a path
# is kept; lines end with a line feed.
import os
import sys
import win32api

# The runtime's text modules (re, string) are not needed: every rule below
# is a plain search, which also keeps the sub-interpreter free of the
# built-in modules that a sub-interpreter of CPython 3.11 cannot release.

CONVERT_OK = 0
CONVERT_TOO_FEW_PARAMETERS = 1
CONVERT_FILE_NOT_FOUND = 2
CONVERT_CLOSE_FAILED = 3
CONVERT_OPEN_FAILED = 4
CONVERT_NO_ASSEMBLY_PLAN = 5

BLANKS = ' \t'
VALUE_ENDS = ' \t\r\n'
FIELDS = [
    ('translation', ('TransX', 'TransY', 'TransZ')),
    ('rotation', ('RotX', 'RotY', 'RotZ', 'RotW')),
    ('scale', ('ScalX', 'ScalY', 'ScalZ')),
    ('scaleOrientation', ('ScalOrX', 'ScalOrY', 'ScalOrZ', 'ScalOrW')),
    ('center', ('CenterX', 'CenterY', 'CenterZ')),
]


def IsPlanStart(line):
    """A line that starts with DEF and has, further on, a "$", at least one
    more character and then "_object_site_"."""
    if not line.startswith('DEF'):
        return False
    dollar = line.find('$', 3)
    return dollar >= 0 and line.find('_object_site_', dollar + 2) >= 0


def ObjectName(line):
    """The text between the last two double quotes of a name line; None for
    any other line."""
    at = line.find('_object_name_')
    if at < 0 or line.count('"', at + 13) < 2:
        return None
    return line.split('"')[-2]


def GeometryFile(line):
    """From after "_url_=" up to and including the last "wrl" (with at least
    one character before it) of a "_params_" line; None otherwise."""
    params = line.find('_params_')
    if params < 0:
        return None
    url = line.find('_url_=', params + 8)
    if url < 0:
        return None
    rest = line[url + 6:]
    end = rest.rfind('wrl')
    if end < 1:
        return None
    return rest[:end + 3]


def FieldValues(line, keyword, count):
    """The values after the first occurrence of the keyword that is followed
    directly by blanks and count values separated by blanks."""
    at = line.find(keyword)
    while at >= 0:
        position = at + len(keyword)
        values = []
        while len(values) < count:
            start = position
            while position < len(line) and line[position] in BLANKS:
                position = position + 1
            if position == start:
                break
            start = position
            while position < len(line) and line[position] not in VALUE_ENDS:
                position = position + 1
            if position == start:
                break
            values.append(line[start:position])
        if len(values) == count:
            return values
        at = line.find(keyword, at + 1)
    return None


class OutputRedirection:
    """Sends the runtime's standard output and error to the namespace's
    output object, or else to vrmlerr.log in the temporary folder."""

    def __init__(self):
        self.stdout = sys.stdout
        self.stderr = sys.stderr
        self.log = None
        stream = globals().get('StdOut')
        if stream is None:
            self.log = open(os.path.join(win32api.GetTempPath(), 'vrmlerr.log'), 'w',
                            encoding='latin-1', newline='\n')
            stream = self.log
        sys.stdout = stream
        sys.stderr = stream

    def restore(self):
        sys.stdout = self.stdout
        sys.stderr = self.stderr
        if self.log is not None:
            self.log.close()
            self.log = None


def WriteLine(stream, *texts):
    stream.write(''.join(texts) + '\n')


def DoConvert(InFilename, OutFilename):
    redirection = OutputRedirection()
    try:
        return Convert(InFilename, OutFilename)
    finally:
        redirection.restore()


def Convert(InFilename, OutFilename):
    if not os.path.exists(InFilename):
        print('File not found: ' + InFilename)
        return CONVERT_FILE_NOT_FOUND
    try:
        source = open(InFilename, 'r', encoding='latin-1')
    except OSError:
        print('Could not open ' + InFilename)
        return CONVERT_OPEN_FAILED
    try:
        lines = source.readlines()
    except OSError:
        print('Could not read ' + InFilename)
        return CONVERT_OPEN_FAILED
    try:
        source.close()
    except OSError:
        return CONVERT_CLOSE_FAILED

    first = None
    for number, line in enumerate(lines):
        if IsPlanStart(line):
            first = number
            break
    if first is None:
        print('No assembly plan in ' + InFilename)
        return CONVERT_NO_ASSEMBLY_PLAN

    try:
        out = open(OutFilename, 'w', encoding='latin-1', newline='\n')
    except OSError:
        print('Could not open ' + OutFilename)
        return CONVERT_OPEN_FAILED

    path = [('Root', 0)]
    counter = 1
    depth = 0
    for line in lines[first:]:
        if '{' in line:
            depth = depth + 1
        if '}' in line:
            depth = depth - 1
            # The Root pair stays: a plan that starts inside a group closes
            # below its starting depth, and its later objects still need a
            # parent.
            if len(path) > 1 and path[-1][1] > depth:
                del path[-1]
        name = ObjectName(line)
        if name is not None:
            WriteLine(out, ' ')
            WriteLine(out, '[Object_', str(counter), ']')
            WriteLine(out, 'ObjectName=', name)
            path.append((name, depth))
            WriteLine(out, 'ParentObject=', path[-2][0])
            counter = counter + 1
            continue
        geometry = GeometryFile(line)
        if geometry is not None:
            WriteLine(out, 'Filename=', geometry)
            continue
        for keyword, keys in FIELDS:
            values = FieldValues(line, keyword, len(keys))
            if values is not None:
                for key, value in zip(keys, values):
                    WriteLine(out, key, '=', value)
                break

    WriteLine(out, '[####Object_End####]')
    WriteLine(out, ' ')
    WriteLine(out, '[ObjectCounter]')
    WriteLine(out, 'ObjectCounter=', str(counter - 1))
    try:
        out.close()
    except OSError:
        return CONVERT_CLOSE_FAILED
    print('Converted ' + InFilename + ' into ' + OutFilename)
    return CONVERT_OK
