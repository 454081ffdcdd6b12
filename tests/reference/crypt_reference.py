#!/usr/bin/env python3
"""Reference answers for the password encryption, computed independently of
the agent's code with Python's hashlib and the `cryptography` package.

The tests call this script and compare the agent's results with its output.

  stored LEVEL PHRASE_HEX PLAIN_HEX   the stored text (tag and Base64) of the
                                      plain bytes at level 1 to 5
  derive3des MATERIAL_HEX             CryptDeriveKey's 3DES key from SHA-1
  cbc CIPHER KEY_HEX IV_HEX DATA_HEX  CBC with PKCS #7 padding (aes128,
                                      aes256, 3des)
  des KEY_HEX DATA_HEX                single DES in ECB mode, no padding
  hmac DIGEST KEY_HEX DATA_HEX        HMAC (sha1, sha256)

Several requests separated by the argument "+" give one line each.
Exit code 3 when the `cryptography` package is missing.
"""
import base64
import hashlib
import hmac
import sys

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives import padding
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:
        TripleDES = algorithms.TripleDES
except ImportError:
    sys.stderr.write("the Python package cryptography is missing\n")
    sys.exit(3)


def cbc(name, key, iv, data):
    algorithm = {"aes128": algorithms.AES, "aes256": algorithms.AES, "3des": TripleDES}[name](key)
    padder = padding.PKCS7(algorithm.block_size).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(algorithm, modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def des_ecb(key, data):
    # Triple DES with three equal keys is single DES.
    encryptor = Cipher(TripleDES(key * 3), modes.ECB()).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def odd_parity(key):
    return bytes(b ^ 1 if bin(b).count("1") % 2 == 0 else b for b in key)


def derive_3des(material):
    digest = hashlib.sha1(material).digest()
    inner = bytes(b ^ 0x36 for b in digest) + b"\x36" * (64 - len(digest))
    outer = bytes(b ^ 0x5C for b in digest) + b"\x5c" * (64 - len(digest))
    return odd_parity((hashlib.sha1(inner).digest() + hashlib.sha1(outer).digest())[:24])


def fold_des_key(material):
    key = [0] * 8
    for group in range(len(material) // 8):
        for i in range(8):
            key[i] ^= (material[8 * group + i] << (group % 32)) & 0xFF
    return bytes(key)


def stored(level, phrase, plain):
    salt = b"\x5b"
    if level in (1, 2):
        key = bytearray(fold_des_key(phrase))
        if level == 1:
            key[7] = 0
            key[6] = 0
            key[5] &= 0x3F
        padded = plain + b"\0" * (-len(plain) % 8)
        cipher, tag = des_ecb(bytes(key), padded), "" if level == 1 else "!D1"
    elif level == 3:
        cipher, tag = cbc("3des", derive_3des(phrase), b"\0" * 8, plain), "!D3"
    elif level == 4:
        out = hashlib.pbkdf2_hmac("sha1", phrase, salt, 2048, 32)
        cipher, tag = cbc("aes128", out[:16], out[16:32], plain), "!A1"
    elif level == 5:
        out = hashlib.pbkdf2_hmac("sha256", phrase, salt, 1000, 48)
        cipher, tag = cbc("aes256", out[:32], out[32:48], plain), "!A2"
    else:
        raise SystemExit("no level %d" % level)
    return tag + base64.b64encode(cipher).decode("ascii")


def answer(argv):
    h = bytes.fromhex
    if argv[1] == "stored":
        return stored(int(argv[2]), h(argv[3]), h(argv[4]))
    if argv[1] == "derive3des":
        return derive_3des(h(argv[2])).hex()
    if argv[1] == "cbc":
        return cbc(argv[2], h(argv[3]), h(argv[4]), h(argv[5])).hex()
    if argv[1] == "des":
        return des_ecb(h(argv[2]), h(argv[3])).hex()
    if argv[1] == "hmac":
        return hmac.new(h(argv[3]), h(argv[4]), argv[2]).hexdigest()
    raise SystemExit("unknown command " + argv[1])


def main(argv):
    request = []
    for arg in argv[1:] + ["+"]:
        if arg == "+":
            print(answer([argv[0]] + request))
            request = []
        else:
            request.append(arg)


if __name__ == "__main__":
    main(sys.argv)
