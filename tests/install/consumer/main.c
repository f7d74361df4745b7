/* Asks the installed filter about itself: 28 bytes of save record, 73 file types. */
#include <stdio.h>
#include <textfilter.h>

int main(void) {
    unsigned char size[2], count[2];
    VwGetInfo(size, VWINFO_SAVE_SIZE);
    VwGetInfo(count, VWINFO_FILE_COUNT);
    printf("%u %u\n", size[0] | size[1] << 8, count[0] | count[1] << 8);
    return size[0] == 28 && count[0] == 73 ? 0 : 1;
}
