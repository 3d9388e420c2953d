#!/usr/bin/python3
"""Writes identifier_reference.tsv: check digits and validity of random product numbers as python3-stdnum
(Debian package python3-stdnum) computes them, for the identifier tests to compare against.

Run from this folder: /usr/bin/python3 make_identifier_reference.py > identifier_reference.tsv
Columns: kind, input, expected. Kinds:
  isbn9      nine digits            -> the ISBN-10 with its check character
  ean12      twelve digits          -> the EAN-13 with its check digit
  upc11      eleven digits          -> the UPC-A with its check digit
  isbn10     ten characters         -> 1 when a valid ISBN-10, else 0
  ean13      thirteen digits        -> 1 when a valid EAN-13, else 0
  bookland   a valid 978 EAN-13     -> its ISBN-10
"""
import random

from stdnum import ean, isbn

random.seed(20240611)


def digits(count):
    return ''.join(random.choice('0123456789') for _ in range(count))


rows = []
for _ in range(200):
    body = digits(9)
    rows.append(('isbn9', body, isbn.compact(body + isbn._calc_isbn10_check_digit(body))))
for _ in range(200):
    body = digits(12)
    rows.append(('ean12', body, body + ean.calc_check_digit(body)))
for _ in range(200):
    body = digits(11)
    rows.append(('upc11', body, body + ean.calc_check_digit(body)))
for _ in range(200):
    body = digits(9)
    # Half of them with the right check character, the rest with a random one.
    last = isbn._calc_isbn10_check_digit(body) if random.random() < 0.5 else random.choice('0123456789X')
    rows.append(('isbn10', body + last, '1' if isbn.is_valid(body + last) else '0'))
for _ in range(200):
    body = digits(12)
    last = ean.calc_check_digit(body) if random.random() < 0.5 else random.choice('0123456789')
    rows.append(('ean13', body + last, '1' if ean.is_valid(body + last) else '0'))
for _ in range(100):
    body = '978' + digits(9)
    number = body + ean.calc_check_digit(body)
    rows.append(('bookland', number, isbn.to_isbn10(number)))

for row in rows:
    print('\t'.join(row))
