/* Guest addresses shared by the test game library and the tests. */
#ifndef LIBC_TEST_CALLBACKS_H
#define LIBC_TEST_CALLBACKS_H

#define CB_COMPARE_I32 0x10000u
#define CB_COMPARE_FIRST_BYTE 0x10100u
#define CB_COMPARE_EQUAL 0x10200u
#define CB_COMPARE_NESTED 0x10300u
#define CB_ONCE_ROUTINE 0x10400u
#define CB_COMPARE_INCONSISTENT 0x10500u

#define CB_QSORT_ADDRESS 0x00300000u  /* fake address of qsort */
#define CB_ONCE_ADDRESS 0x00300004u   /* fake address of pthread_once */
#define CB_ONCE_CONTROL 0x00300008u   /* address of the control record */
#define CB_ONCE_RUNS 0x0030000Cu
#define CB_INNER_PENDING 0x00300010u
#define CB_INNER_COUNT 0x00300014u
#define CB_INNER_ARRAY 0x00301000u

#define CB_LOG_COUNT 0x20000000u
#define CB_LOG_ENTRIES 0x20000010u

#endif
