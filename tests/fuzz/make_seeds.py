#!/usr/bin/env python3
# Writes the hand-made seeds of the fuzz corpus (tests/fuzz/corpus/TARGET/). Inputs that fuzzing
# found (crashes made into regression inputs) are committed beside them and not made here.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, '..', '..', 'data')


def w(target, name, b):
    os.makedirs(os.path.join(here, 'corpus', target), exist_ok=True)
    with open(os.path.join(here, 'corpus', target, name), 'wb') as f:
        f.write(b)


def frame(body14):  # start byte, 14 data bytes, end byte
    assert len(body14) == 14
    return b'\x02' + body14 + b'\x0d'


single = frame(b'4100201000' + b'1234')
dual = frame(b'0' + b'2' + b'0' + b'03' + b'1' + b'2' + b'1' + b'0' + b'56' + b'789')
w('frames', 'single-channel', b'\x00' + single * 3)
w('frames', 'dual-display-checked', b'\x25' + dual + b'junk\x02' + single)
w('frames', 'bad-end-byte', b'\x21' + single[:-1] + b'\x0c' + single + single[:7])
w('frames', 'odd-start-state', b'\x80' + struct.pack('<hhhh', 2, 1, 14, 15) + single[8:] + single)
w('frames', 'high-digits', b'\x63' + frame(b'4\xff\xfe999999999:;') + frame(b'5\x3099\xf099999999\x7f'))

for i, f in enumerate(['unit2.dat', 'display.dat', 'default.txt', 'dispchan.dat']):
    with open(os.path.join(data, f), 'rb') as src:
        w('config', f, bytes([i]) + src.read())
w('config', 'default-out-of-range',
  b'\x02"a",1\r\n"b","x.mdb"\r\n"c",99999\r\n"d",65535\r\n"e",9\r\n"f",-3\r\n"g",40\r\n"h",1.5')
w('config', 'dispchan-odd', b'\x03 1 , 2\n\n3,"4",5.5,6.5,-0,7e1,8,9,10,11,12,13,14,15,16,17,0,1,2,3')
with open(os.path.join(data, 'display.dat'), 'rb') as src:
    w('config', 'display-short', b'\x01' + src.read()[:150])
w('config', 'unit2-quoted-lines', b'\x000,"a\r\nb"junk,1,  "c"\r\n2,\r\n')

w('statement', 'date-iso', b'\x002010-04-01')
w('statement', 'date-us', b'\x044/1/2010')
w('statement', 'date-de', b'\x0801.04.10')
w('statement', 'statement-time', b'\x05\x05\x80\x012010/4/1\n2010/4/2\n08:00\n17:30')
w('statement', 'statement-locale', b'\x09\xff\xff\x001.4.2010\n2010-04-02\n\n')
w('statement', 'translate', b'\x02Select [date],[chan 1] From [DataRecord] Where [date] >= #2010/4/1 # '
                            b'And [time] <= # 17:30:05 # And [unit 1] = \'#x#\'')
w('statement', 'numbers', b'\x03' + struct.pack('<iid', -32768, 32767, 12.5) + b'  -2.5e1xyz')
w('statement', 'numbers-huge', b'\x03' + struct.pack('<iid', -2**31, 2**31 - 1, 1e300) + b'1e400')


def text(s):  # a text cell: type 3, its length in the high bits
    return bytes([3 | (len(s) << 3)]) + s


def real(x):
    return b'\x02' + struct.pack('<d', x)


def row(date, time, cells):
    return text(date) + text(time) + b''.join(cells)


plain = [row(b'2010-04-01', b'08:00:00', [real(1.5 + i), text(b'V')] + [real(i), text(b'mA')] * 7) for i in range(3)]
w('cells', 'plain-rows', b'\x1a' + b''.join(plain))
nulls = row(b'2010-04-02', b'25:00:00', [b'\x00', b'\x00'] * 8)
special = b''.join(bytes([7 | (k << 3)]) for k in range(18))
w('cells', 'odd-cells', b'\x07' + plain[0] + nulls + special + b'\x01' + struct.pack('<q', -2**63) * 18 + b'\x24ab\x00d')
w('cells', 'date-like', b'\x0b\x05' + b'2010040112' + b'\x06' + b'12000000' + real(3.0) + text(b'=1+2') + b'\x25\x80\x81\x82\x83')


def parts(user, before, after, rest):  # FuzzUrlParts: the password is before + mark + after
    return b'\n'.join([user, before, after, rest])


w('broker_url', 'whole-valid', b'\x80mqtts://user:p%40ss@broker.local:8884/plant/hall2')
w('broker_url', 'whole-wildcard', b'\x80mqtt://broker/a/+/b#x')
w('broker_url', 'blank-in-password', b'\x00' + parts(b'u', b'sec ', b'ret', b'host'))
w('broker_url', 'at-in-password', b'\x01' + parts(b'u', b'p@', b'', b'host:1883/varnik'))
w('broker_url', 'slash-in-user', b'\x00' + parts(b'a/b', b'x', b'y', b'host'))
w('connection_url', 'uri-bad-escape', b'\x00' + parts(b'user', b'sec%ZZ', b'2', b'127.0.0.1:5432/db'))
w('connection_url', 'query-bad-escape', b'\x01' + parts(b'user', b'sec%Z', b'&b', b'db.local/x?sslmode=require'))
w('connection_url', 'keywords', b'\x02' + parts(b'db.local', b'a', b'b', b'port=5432 dbname=x'))
w('connection_url', 'quoted-keyword', b'\x03' + parts(b'host=h', b"sec ret", b'x', b"sslmode=maybe"))

# sigrok_lines: byte 0 below 0x80 is meter-sigrok output, 0x80 + file channels - 1 source choices.
w('sigrok_lines', 'session', b'\x00meter-sigrok\t1\ndevice\tDemo device\t2\nchannel\t0\tA0\n'
  b'reading\t0\t0.9999\t4\tvoltage\tV\tdc,auto\nreading\t1\tinf\t1\tresistance\tOhm\t-\n'
  b'reading\t0\tnan\t2\tcurrent\tA\tac,hold\nreading\t0\t-12.5\t-1\ttemperature\t\xc2\xb0C\trel\n'
  b'error\tabsent\tno demo device found\nend\tthe session ended\n')
w('sigrok_lines', 'odd', b'\x00reading\t0\t1e308\t4\tvoltage\tV\tdc\nreading\t-1\t1\t1\tx\tV\t-\n'
  b'reading\t0\t1.\t99\tvoltage\tVVVVVVVVVVVV\t,,\r\ndriver\t-\t-\n')
w('sigrok_lines', 'sources', b'\x87meter\nsigrok:demo:analog_channels=2@5\nsigrok:x:conn=bt/ble/AA:BB:CC:channels=1@8\n')
w('sigrok_lines', 'sources-overlap', b'\x83sigrok:demo:channels=3\nsigrok:demo@2\nmeter@1\n')
