# bash completion for vortel-fwupdate-cli: its commands, the options of the
# program and of each command, the serial ports that "vortel-fwupdate-cli
# ports" lists after --port, file names after --file and --record and as the
# record file of "records", and the words --result takes besides codes.
# Commands and options are read from the program's own --help, so they stay
# in step with the program.

# The commands: the lines of the "Commands:" block of the program's help.
_vortel_fwupdate_cli_commands() {  # program
  "$1" --help 2>/dev/null | sed -n '/^Commands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The options of the program or of a command, one per line as "--name" or
# "--name VALUE" for an option that takes a value ("--port PORT").
_vortel_fwupdate_cli_options() {  # program [command]
  "$1" ${2:+"$2"} --help 2>/dev/null |
    sed -nE 's/^  (-[[:alpha:]], )?(--[[:alnum:]-]+)( <([[:upper:]]+)>)?.*/\2 \4/p'
}

_vortel_fwupdate_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} command="" word i
  # "--port=/dev/tty": bash splits at "=", so the option stands before it.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  # A program given by a path that bash does not expand (~/...) is looked
  # up by its name instead.
  [[ -x $program ]] || program=vortel-fwupdate-cli
  COMPREPLY=()

  # The command is the first word after the program that is no option.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word != -* && $word != = ]]; then
      command=$word
      break
    fi
  done

  if [[ -z $command && $cur != -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_vortel_fwupdate_cli_commands "$program")" -- "$cur")
    return
  fi

  local name value options=()
  while read -r name value; do
    options+=("$name")
    [[ $name == "$prev" ]] || continue
    # The value of an option: a port, a file or something to type.
    case $value in
      # The port is each line's first word; its adapter follows it.
      PORT) mapfile -t COMPREPLY < <(compgen -W "$("$program" ports 2>/dev/null | cut -d' ' -f1)" -- "$cur") ;;
      FILE)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
      RESULT) mapfile -t COMPREPLY < <(compgen -W "completed failed" -- "$cur") ;;
    esac
    [[ -n $value ]] && return
  done < <(_vortel_fwupdate_cli_options "$program" "$command")
  # The record file of "records" is its one argument.
  if [[ $command == records && $cur != -* ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
}

complete -F _vortel_fwupdate_cli vortel-fwupdate-cli
