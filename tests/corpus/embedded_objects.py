"""Reads the embedded objects of a PowerPoint 97-2003 presentation on its own (olefile and zlib),
following the current user edit's persist directory as a reader of the format would."""
import struct
import zlib

import olefile

EX_OBJ_LIST = 0x0409
EX_EMBED = 0x0FCC
EX_OLE_OBJ_ATOM = 0x0FC3
CSTRING = 0x0FBA
EX_OLE_OBJ_STG = 0x1011
USER_EDIT = 0x0FF5
PERSIST_DIRECTORY = 0x1772
COMPOUND_FILE_SIGNATURE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"


class Embedded:
    """One ExEmbed: its object id, program id, linked or embedded, and its storage record."""

    def __init__(self, ex_obj_id, program_id, object_type, instance, stored, inflated):
        self.ex_obj_id = ex_obj_id
        self.program_id = program_id
        self.object_type = object_type
        self.instance = instance      # of the storage record; None when there is none
        self.stored = stored          # the storage record's body, or None
        self.inflated = inflated      # the compound file it holds, or None when it cannot be read

    def is_presentation(self):
        if not self.inflated or not self.inflated.startswith(COMPOUND_FILE_SIGNATURE):
            return False
        try:
            with olefile.OleFileIO(self.inflated) as ole:
                return ole.exists("PowerPoint Document")
        except Exception:
            return False


def header(data, offset):
    if offset + 8 > len(data):
        raise ValueError("record header past the end at %d" % offset)
    version_instance, record_type, length = struct.unpack_from("<HHI", data, offset)
    return version_instance, record_type, length


def persist_directory(data, current_edit):
    """persist id -> offset, the most recent edit winning."""
    directory = {}
    seen = set()
    document_id = None
    offset = current_edit
    while offset and offset not in seen and offset + 36 <= len(data):
        seen.add(offset)
        _, record_type, _ = header(data, offset)
        if record_type != USER_EDIT:
            break
        last_edit, directory_offset, doc_ref = struct.unpack_from("<III", data, offset + 16)
        if document_id is None:
            document_id = doc_ref
        _, _, length = header(data, directory_offset)
        position, end = directory_offset + 8, directory_offset + 8 + length
        while position + 4 <= end:
            run = struct.unpack_from("<I", data, position)[0]
            position += 4
            start, count = run & 0xFFFFF, run >> 20
            for i in range(count):
                if position + 4 > end:
                    break
                directory.setdefault(start + i, struct.unpack_from("<I", data, position)[0])
                position += 4
        offset = last_edit
    return directory, document_id or 1


def children(data, container_offset):
    """(offset, version/instance, type, length) of every record inside a container, in order."""
    _, _, length = header(data, container_offset)
    position, end = container_offset + 8, container_offset + 8 + length
    found = []
    while position + 8 <= end:
        version_instance, record_type, body = header(data, position)
        found.append((position, version_instance, record_type, body))
        if (version_instance & 0xF) == 0xF and record_type != 0x0428:
            position += 8
        else:
            position += 8 + body
    return found


def stored_file(data, offset):
    version_instance, record_type, length = header(data, offset)
    if record_type != EX_OLE_OBJ_STG:
        return None, None, None
    body = data[offset + 8:offset + 8 + length]
    instance = version_instance >> 4
    if instance == 0:
        return instance, body, body
    try:
        return instance, body, zlib.decompress(body[4:])
    except zlib.error:
        return instance, body, None


def document_stream(path):
    with olefile.OleFileIO(path) as ole:
        current_user = ole.openstream("Current User").read()
        document = ole.openstream("PowerPoint Document").read()
    current_edit = struct.unpack_from("<I", current_user, 16)[0]
    return document, current_edit


def embedded_objects(path):
    """Every ExEmbed of the document's first ExObjList, in order."""
    document, current_edit = document_stream(path)
    directory, document_id = persist_directory(document, current_edit)
    if document_id not in directory:
        return []
    records = children(document, directory[document_id])
    lists = [offset for offset, _, record_type, _ in records if record_type == EX_OBJ_LIST]
    if not lists:
        return []
    found = []
    for offset, _, record_type, _ in children(document, lists[0]):
        if record_type != EX_EMBED:
            continue
        ex_obj_id = object_type = storage_id = None
        program_id = ""
        for child, version_instance, child_type, length in children(document, offset):
            if child_type == EX_OLE_OBJ_ATOM and length >= 20:
                object_type, ex_obj_id, _, storage_id = struct.unpack_from("<IIII", document, child + 12)
            elif child_type == CSTRING and version_instance >> 4 == 2:
                program_id = document[child + 8:child + 8 + length].decode("utf-16-le", "replace")
        instance = stored = inflated = None
        if storage_id in directory:
            instance, stored, inflated = stored_file(document, directory[storage_id])
        found.append(Embedded(ex_obj_id, program_id, object_type, instance, stored, inflated))
    return found
