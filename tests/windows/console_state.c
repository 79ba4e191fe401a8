/* Prints the code page and mode of the console that is standard output, so
 * that a test can tell whether a program that ran before it in the same
 * console put them back. */
#include <windows.h>
#include <stdio.h>

int main(void) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        printf("console state: no console\n");
        return 1;
    }
    printf("console state: code page %u, mode %lu\n", GetConsoleOutputCP(), (unsigned long)mode);
    return 0;
}
