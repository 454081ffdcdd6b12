// The MD5 digest of a whole file as 32 lower-case hexadecimal digits, the
// form the inventory records for the files the scan reports.
#pragma once

// Reads the file named by fileName ("system-8" text, Windows- or
// Linux-shaped, mapped as the file service maps names). Only a regular file
// is read: returns 0, or 1 when the file cannot be opened or read or is not
// a regular file (a symbolic link, FIFO, socket or device); the digits are written in every case (after a
// failure they mean nothing). The calling thread's error buffer is left as
// it was: a missing or unreadable file is an expected answer here.
int GetFileMD5Hex(const char* fileName, char hex[33]);
