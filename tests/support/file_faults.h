/* Faults of real file operations, for the POSIX file tests: the test
 * program defines pread, pread64, close, ftruncate and ftruncate64 itself,
 * in front of the C
 * library's, and fails them for one chosen file, as a bad disk or a
 * network file system would. */
#ifndef HOLVANE_FILE_FAULTS_H
#define HOLVANE_FILE_FAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads of the file at `path` (absolute, no symbolic links) that reach
 * offset `from` fail with EIO. */
void HolvaneFailReadsOf(const char *path, long long from);
/* Every close of a descriptor of the file at `path` closes it, then fails
 * with EIO, as a write-back that failed at close. */
void HolvaneFailClosesOf(const char *path);
/* Every close of a descriptor of the file at `path` first asks for the
 * calling thread's cancellation, as a pthread_cancel arriving just then. */
void HolvaneCancelInClosesOf(const char *path);
/* Every truncation of the file at `path` fails with EIO. */
void HolvaneFailTruncatesOf(const char *path);
void HolvaneClearFileFaults(void);

#ifdef __cplusplus
}
#endif

#endif
