# The environment every test script starts from, whatever the caller's shell holds (sourced
# first; the same rule as support/test_environment.h for the GoogleTest programs): a UTF-8
# locale, TERM=xterm-256color, and none of the variables that change what the program or the
# tools it is tested with do. The run's own choices (VAROCFG_SKIP, VAROCFG_UPDATE_GOLDEN) pass
# through.
for test_environment_name in $(compgen -e); do
    case $test_environment_name in
    VAROCFG_SKIP | VAROCFG_UPDATE_GOLDEN) ;;
    VAROCFG_* | LC_*) unset "$test_environment_name" ;;
    esac
done
unset test_environment_name LC_ALL LANGUAGE TMUX TMUX_PANE STY WINDOW TERMCAP TERMINFO \
    TERMINFO_DIRS NO_COLOR COLORTERM COLUMNS LINES TMPDIR TMUX_TMPDIR
export LANG=C.UTF-8 TERM=xterm-256color
