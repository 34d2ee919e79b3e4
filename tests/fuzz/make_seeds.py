#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/NAME/.

Run again after changing a seed; the files are kept in the repository.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
UUID = b"6e2b9c1a-52d4-4f3b-8a6d-0c1e2f3a4b5c"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# --- protobuf by hand (varint and length-delimited fields only) ------------
def varint(value):
    out = b""
    value &= (1 << 64) - 1
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field_int(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, value):
    return varint((number << 3) | 2) + varint(len(value)) + value


def head(code, level):
    return field_int(1, 1) + field_int(2, code) + field_int(3, level) + field_bytes(4, UUID)


def frames(*parts):
    out = b""
    for part in parts[:-1]:
        out += struct.pack(">H", len(part)) + part
    return out + parts[-1]


MC_FIND_REQUEST, MC_FIND_RESPONSE, MC_DEVICE_META_REQUEST = 100, 101, 116
find_body = (field_bytes(1, b"11111111-2222-4333-8444-555555555555") +
             field_bytes(3, b"11111111-2222-4333-8444-555555555556") +
             field_int(4, 0) + field_int(5, 100))
write("message_framing", "find_request", frames(head(MC_FIND_REQUEST, 0), find_body))
write("message_framing", "find_request_extra_frame",
      frames(head(MC_FIND_REQUEST, 0), find_body, b"extra"))
write("message_framing", "headless_sealed", frames(head(MC_DEVICE_META_REQUEST, 2)))
write("message_framing", "encrypted_body", frames(head(MC_FIND_REQUEST, 2), b"\x00" * 48))
write("message_framing", "find_response",
      frames(head(MC_FIND_RESPONSE, 0), field_bytes(1, field_bytes(1, UUID))))
write("message_framing", "bad_version",
      frames(field_int(1, 2) + field_int(2, MC_FIND_REQUEST) + field_int(3, 0) +
             field_bytes(4, UUID), find_body))

# --- tar entries of the transfer's variant ---------------------------------
def tar_header(name, size, kind=b"0", mode=b"0000644"):
    block = bytearray(512)
    block[0:len(name[:100])] = name[:100]
    block[100:108] = mode + b"\x00"
    block[108:116] = b"0000000\x00"
    block[116:124] = b"0000000\x00"
    block[124:136] = b"%011o\x00" % size
    block[136:148] = b"00000000000\x00"
    block[156:157] = kind
    block[257:263] = b"ustar "
    block[263:265] = b" \x00"
    block[148:156] = b" " * 8
    checksum = sum(block)
    block[148:156] = b"%06o\x00 " % checksum
    return bytes(block)


def tar_entry(name, data, kind=b"0"):
    padding = (512 - len(data) % 512) % 512
    return tar_header(name, len(data), kind) + data + b"\x00" * padding


long_name = b"/" + b"d" * 150 + b"/file"
write("tar_parser", "two_files", b"\x00" + tar_entry(b"/a", b"abc") + tar_entry(b"/d/b", b"x" * 600))
write("tar_parser", "long_name",
      b"\x07" + tar_entry(b"././@LongLink", long_name + b"\x00", b"L") + tar_entry(long_name[:100], b"data"))
write("tar_parser", "directory", b"\x00" + tar_header(b"/dir", 0, b"5") + tar_entry(b"/dir/f", b"f"))
write("tar_parser", "climbing_names",
      b"\x00" + tar_entry(b"/../x", b"no") + tar_entry(b"/a/./b", b"no") + tar_entry(b"/ok", b"ok"))
write("tar_parser", "cut_short", b"\x03" + tar_entry(b"/a", b"abcdef")[:600])

# --- heads of the transfer protocol ----------------------------------------
request = (b"GET tar HTTP/1.1\r\n"
           b"Quorel-Remote-Tree-Uuid:55555555-5555-4555-8555-555555555555\r\n"
           b"Quorel-Local-Tree-Uuid:77777777-7777-4777-8777-777777777777\r\n"
           b"Quorel-Total-Size:30\r\nQuorel-Total-Files:3\r\n\r\n/a\n/b\n")
write("http_head", "get_request", b"\x00" + request)
write("http_head", "get_request_in_pieces", b"\x05" + request)
write("http_head", "put_upload", b"\x00" + request.replace(b"GET tar", b"PUT tar/upload"))
write("http_head", "negative_totals",
      b"\x00" + request.replace(b"Size:30", b"Size:-30").replace(b"Files:3", b"Files:-3"))
write("http_head", "answer", b"\x00HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
write("http_head", "bare_lf", b"\x01HTTP/1.1 401 unsupported\n\n")

# --- address texts ---------------------------------------------------------
for name, text in [("tcp", b"tcp://127.0.0.1:9527"), ("no_port", b"127.0.0.1"),
                   ("ipv6", b"tcp://[::1]:9526"), ("empty_port", b"host:"),
                   ("big_port", b"tcp://h:99999999999999999999")]:
    write("url_parser", name, text)

# --- peer paths (a newline splits a folder from a path) --------------------
for name, text in [("plain", b"/a/b"), ("root", b"/"), ("climb", b"/a/../b"),
                   ("windows", b"C:/x/../y"), ("drive_after_climb", b"a/../C:/x"),
                   ("unc", b"\\\\server\\share"), ("contain", b"/srv\n/srv/a"),
                   ("not_contain", b"/srv\n/srvx"), ("uuid", UUID),
                   ("control", b"/a\x01b"), ("dots", b"..")]:
    write("peer_paths", name, text)

# --- meta files of a pushed stream -----------------------------------------
def msg_stat(path, kind, status, sha1, clock):
    out = field_bytes(1, path) + field_int(2, kind) + field_int(3, status) + field_int(4, 1)
    out += field_int(5, 3) + field_int(6, 7) + field_bytes(7, sha1) + field_int(8, 0)
    out += field_int(9, 0o644) + field_int(10, 0o644)
    for counter in clock:
        out += field_int(11, counter)
    return out + field_bytes(12, b"peer") + field_int(13, 1)


PUSHER = b"7d1e6a2b-0c3f-4e5a-9b8c-1d2e3f4a5b6c"
remote_meta = field_bytes(1, PUSHER) + field_bytes(1, UUID)
remote_meta += field_bytes(2, msg_stat(b"/a.txt", 0, 0, b"a9993e364706816aba3e25717850c26c9cd0d89d", [2, 1]))
remote_meta += field_bytes(2, msg_stat(b"/gone", 0, 1, b"", [3]))
remote_meta += field_bytes(2, msg_stat(b"/dir", 1, 0, b"", [1, 4]))
meta = field_bytes(1, UUID) + field_bytes(2, PUSHER) + field_bytes(3, remote_meta)
write("push_meta", "three_states", meta)
write("push_meta", "climbing_path",
      field_bytes(1, UUID) + field_bytes(2, PUSHER)
      + field_bytes(3, field_bytes(1, PUSHER) + field_bytes(2, msg_stat(b"/../x", 0, 0, b"", [1]))))

# --- DHT datagrams of the discover port -------------------------------------
NODE = b"A" * 20
HASH = b"H" * 20


def dht_query(args, query, tid=b"aa"):
    return (b"d1:ad2:id20:" + NODE + args + b"e1:q" + query + b"1:t" +
            str(len(tid)).encode() + b":" + tid + b"1:v4:QRL\x001:y1:qe")


def dht_reply(body, tid=b"gp\x00\x01"):
    return b"d1:rd2:id20:" + NODE + body + b"e1:t4:" + tid + b"1:y1:re"


write("dht_message", "ping", dht_query(b"", b"4:ping", b"pn\x00\x00"))
write("dht_message", "find_node", dht_query(b"6:target20:" + HASH + b"4:wantl2:n42:n6e",
                                            b"9:find_node"))
write("dht_message", "announce_peer",
      dht_query(b"9:info_hash20:" + HASH + b"4:porti9527e9:hostaddrs8:\xc0\xa8\x01\x14\xac\x10\x00\x03"
                b"5:token8:12345678", b"13:announce_peer"))
write("dht_message", "client_announce_peer",
      b"d1:ad2:id20:" + NODE + b"12:implied_porti1e9:info_hash20:" + HASH +
      b"4:porti6881e5:token8:12345678e1:q13:announce_peer1:t2:aa1:v4:LT\x01\x021:y1:qe")
write("dht_message", "broadcast",
      b"d1:ad2:id20:" + NODE + b"9:info_hash20:" + HASH + b"4:porti14117ee1:q9:broadcast1:y1:qe")
write("dht_message", "nodes_reply",
      dht_reply(b"5:nodes26:" + b"N" * 20 + b"\x0a\x00\x00\x05\x25\x37" + b"5:token8:tttttttt"
                b"6:valuesl6:\x0a\x00\x00\x05\x25\x3718:" + b"\x20" * 16 + b"\x22\xb8e"))
write("dht_message", "error", b"d1:eli203e27:Get_peers with no info_hashe1:t2:aa1:y1:ee")
write("dht_message", "truncated", dht_reply(b"5:token10:abc")[:40])

# --- node lists of a bootstrap service (first byte: first state, piece size) -
NODES = b"udp://10.1.2.3:6881\nudp://dht.example.org:6881\r\nudp://10.4.5.6: 7000 x\n"
write("node_list", "http_answer",
      b"\x01HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + NODES)
write("node_list", "status_first_in_pieces", b"\x0eHTTP/1.1 200 OK\r\n\r\n" + NODES)
write("node_list", "refused_status", b"\x00HTTP/1.1 404 Not Found\r\n\r\n" + NODES)
write("node_list", "odd_lines",
      b"\x7f\nudp://:1\nudp://10.1.2.3:\nudp://10.1.2.3:-5\nudp://10.1.2.3:70000\n"
      b"udp://" + b"1" * 129 + b":1\nudp://10.1.2.3\x00:1\nudp://10.1.2.3:65535")

# --- backup folders a peer names (a NUL splits the backup root from it) -----
for name, text in [("below", b"/b\x00/b/x"), ("climb", b"/b\x00/b/x/../../etc"),
                   ("sibling", b"/b\x00/bb/x"), ("root", b"/\x00/x"), ("dots", b"/b/\x00/b/./y/")]:
    write("backup_root", name, text)
